#include "common/procdecode.h"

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

Result<ProcessStartTime> decodeRecordStartTime(std::string_view record) {
  if (record.size() < _KINFO_STRUCT_SIZE) return Errorf("process record of %d bytes", record.size());
  return ProcessStartTime{readInt64LE(record.substr(kinfoProcStartTimeOffset, 8)),
                          readInt32LE(record.substr(kinfoProcStartTimeOffset + 8, 4))};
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
