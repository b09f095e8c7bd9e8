#include "common/procdecode.h"

#include <charconv>
#include <string>

namespace hx::common {

namespace {

uint32_t readUint32LE(std::string_view b) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[i])) << (8 * i);
  return v;
}

int32_t readInt32LE(std::string_view b) { return static_cast<int32_t>(readUint32LE(b)); }

int64_t readInt64LE(std::string_view b) {
  return static_cast<int64_t>(uint64_t{readUint32LE(b)} | uint64_t{readUint32LE(b.substr(4))} << 32);
}

}  // namespace

int32_t decodeRecordPid(std::string_view record) {
  if (record.size() < kinfoProcPidOffset + 4) return 0;
  return readInt32LE(record.substr(kinfoProcPidOffset, 4));
}

Result<ProcessCredentials> decodeRecordCredentials(std::string_view record) {
  if (record.size() < _KINFO_STRUCT_SIZE) return Errorf("process record of %d bytes", record.size());
  return ProcessCredentials{
      .realUid = readUint32LE(record.substr(kinfoProcRuidOffset, 4)),
      .effectiveUid = readUint32LE(record.substr(kinfoProcUidOffset, 4)),
      .realGid = readUint32LE(record.substr(kinfoProcRgidOffset, 4)),
      .effectiveGid = readUint32LE(record.substr(kinfoProcGidOffset, 4)),
  };
}

Result<ProcessStamp> decodeRecordStamp(std::string_view record) {
  if (record.size() < _KINFO_STRUCT_SIZE) return Errorf("process record of %d bytes", record.size());
  return ProcessStamp{.started = {readInt64LE(record.substr(kinfoProcStartTimeOffset, 8)),
                                  readInt32LE(record.substr(kinfoProcStartTimeOffset + 8, 4))},
                      .ended = record[kinfoProcStatOffset] == _SZOMB};
}

// Z: ended, kept for its parent's wait; X (x before Linux 3.14): being released.
bool linuxProcessEnded(char state, int64_t threads) {
  return state == 'X' || state == 'x' || (state == 'Z' && threads <= 1);
}

Result<ProcessStamp> decodeProcStat(std::string_view stat, int64_t ticksPerSecond) {
  // The command name in parentheses may itself hold blanks and parentheses: the fields are
  // counted from the last ')'. Field 3 (the state) follows it; 20 is the thread count, 22 the start.
  constexpr size_t stateField = 3, threadsField = 20, startField = 22;
  size_t close = stat.rfind(')');
  if (close == std::string_view::npos || ticksPerSecond <= 0) return NewError("no process state");
  std::string_view rest = stat.substr(close + 1);
  std::string_view fields[startField + 1];
  for (size_t i = stateField; i <= startField; ++i) {
    if (rest.empty() || rest[0] != ' ') return Errorf("no field %d in process state", i);
    rest.remove_prefix(1);
    size_t end = rest.find_first_of(" \n");
    fields[i] = rest.substr(0, end);
    rest.remove_prefix(fields[i].size());
    if (fields[i].empty()) return Errorf("no field %d in process state", i);
  }
  auto number = [](std::string_view text, auto& value) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
  };
  int64_t threads = 0;
  uint64_t ticks = 0;
  if (fields[stateField].size() != 1 || !number(fields[threadsField], threads) ||
      !number(fields[startField], ticks)) {
    return NewError("malformed process state");
  }
  auto hz = static_cast<uint64_t>(ticksPerSecond);
  return ProcessStamp{
      .started = {static_cast<int64_t>(ticks / hz), static_cast<int32_t>(ticks % hz * 1000000 / hz)},
      .ended = linuxProcessEnded(fields[stateField][0], threads)};
}

namespace {

// Where the value of each status line looked at starts (after "<key>:" and its blanks), read in
// one pass; npos for a key with no line. The last line of a key counts: only the Name line before
// it holds text that the process chooses.
struct StatusLines {
  size_t state = std::string_view::npos, threads = std::string_view::npos, tgid = std::string_view::npos,
         uid = std::string_view::npos, gid = std::string_view::npos;
};

StatusLines statusLines(std::string_view status) {
  StatusLines at;
  size_t line = 0;
  while (line < status.size()) {
    size_t end = status.find('\n', line);
    if (end == std::string_view::npos) end = status.size();
    size_t colon = status.find(':', line);
    // The first line is the Name line, whose key has no newline before it.
    if (line > 0 && colon < end) {
      std::string_view key = status.substr(line, colon - line);
      size_t value = status.find_first_not_of(" \t", colon + 1);
      if (key == "State") at.state = value;
      else if (key == "Threads") at.threads = value;
      else if (key == "Tgid") at.tgid = value;
      else if (key == "Uid") at.uid = value;
      else if (key == "Gid") at.gid = value;
    }
    line = end + 1;
  }
  return at;
}

// The decimal at `at` of the status text, followed by a blank or the line's end.
template <class T>
bool statusNumber(std::string_view status, size_t& at, T& value) {
  if (at >= status.size()) return false;
  const char* end = status.data() + status.size();
  auto [next, ec] = std::from_chars(status.data() + at, end, value);
  if (ec != std::errc() || next == status.data() + at) return false;
  if (next != end && *next != '\t' && *next != ' ' && *next != '\n') return false;
  at = static_cast<size_t>(next - status.data());
  return true;
}

// The real and effective ids of a status line "<key>:\t<real>\t<effective>\t...", whose value starts at `at`.
bool statusIds(std::string_view status, size_t at, uint32_t& real, uint32_t& effective) {
  if (!statusNumber(status, at, real)) return false;
  at = status.find_first_not_of(" \t", at);
  return statusNumber(status, at, effective);
}

}  // namespace

Result<LinuxProcStatus> decodeProcStatus(std::string_view status) {
  StatusLines at = statusLines(status);
  LinuxProcStatus s;
  if (at.state == std::string_view::npos || at.state >= status.size()) return NewError("no State line");
  s.state = status[at.state];
  s.threads = -1;
  if (at.threads != std::string_view::npos && !statusNumber(status, at.threads, s.threads)) {
    return NewError("malformed Threads line");
  }
  if (!statusNumber(status, at.tgid, s.processId)) return NewError("no Tgid line");
  if (!statusIds(status, at.uid, s.owner.realUid, s.owner.effectiveUid) ||
      !statusIds(status, at.gid, s.owner.realGid, s.owner.effectiveGid)) {
    return NewError("no Uid and Gid lines");
  }
  return s;
}

std::optional<ProcessIdentity> decodePidfdInfo(const PidfdInfo& info, int32_t pid) {
  constexpr uint64_t wanted = kPidfdInfoPid | kPidfdInfoCreds;
  // A pidfd is opened by its process's own id: any other tgid is an answer left unfilled.
  if ((info.mask & wanted) != wanted || pid <= 0 || info.tgid != static_cast<uint32_t>(pid)) return std::nullopt;
  return ProcessIdentity{pid, ProcessCredentials{info.ruid, info.euid, info.rgid, info.egid}};
}

bool idMapped(std::string_view map, uint32_t id) {
  while (!map.empty()) {
    size_t end = map.find('\n');
    std::string_view line = map.substr(0, end);
    map.remove_prefix(end == std::string_view::npos ? map.size() : end + 1);
    uint64_t range[3];
    size_t at = 0;
    bool read = true;
    for (uint64_t& value : range) {
      while (at < line.size() && line[at] == ' ') ++at;
      auto [next, ec] = std::from_chars(line.data() + at, line.data() + line.size(), value);
      read = read && ec == std::errc();
      at = static_cast<size_t>(next - line.data());
    }
    if (read && id >= range[0] && id - range[0] < range[2]) return true;
  }
  return false;
}

std::vector<int32_t> decodeProcTable(std::string_view table) {
  std::vector<int32_t> pids;
  for (size_t off = 0; off + _KINFO_STRUCT_SIZE <= table.size(); off += _KINFO_STRUCT_SIZE) {
    pids.push_back(decodeRecordPid(table.substr(off, _KINFO_STRUCT_SIZE)));
  }
  return pids;
}

Result<std::string> decodeProcArgs(std::string_view area) {
  int32_t count = 0;
  if (area.size() >= 4) count = readInt32LE(area);
  area.remove_prefix(area.size() < 4 ? area.size() : 4);

  size_t pathEnd = area.find('\0');
  if (pathEnd == std::string_view::npos) return NewError("EOF");
  area.remove_prefix(pathEnd + 1);
  size_t firstArg = area.find_first_not_of('\0');
  area.remove_prefix(firstArg == std::string_view::npos ? area.size() : firstArg);

  std::string text;
  for (int32_t i = 0; i < count; ++i) {
    size_t end = area.find('\0');
    // An unterminated last string is dropped, even after its separating blank.
    if (end == std::string_view::npos) break;
    text.append(area.substr(0, end));
    if (i < count - 1) text.push_back(' ');
    area.remove_prefix(end + 1);
  }
  return text;
}

}  // namespace hx::common
