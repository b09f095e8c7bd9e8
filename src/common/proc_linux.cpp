#include "common/proc_table.h"

#include "common/fileio.h"
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "common/fd.h"

namespace hx::common {

namespace {


std::string procPath(int32_t pid, const char* leaf) {
  return "/proc/" + std::to_string(pid) + "/" + leaf;
}

// The real and effective ids of the status line "<key>\t<real>\t<effective>\t...". The last
// such line: only the Name line before it holds text that the process chooses.
bool statusIds(const std::string& status, const std::string& key, uint32_t& real, uint32_t& effective) {
  size_t at = status.rfind("\n" + key + ":");
  if (at == std::string::npos) return false;
  const char* p = status.data() + at + key.size() + 2;
  const char* end = status.data() + status.size();
  for (uint32_t* id : {&real, &effective}) {
    while (p < end && (*p == '\t' || *p == ' ')) ++p;
    auto [next, ec] = std::from_chars(p, end, *id);
    if (ec != std::errc() || next == p) return false;
    p = next;
  }
  return true;
}

// The state letter of the status line "State:\t<letter> (<text>)"; '\0' when there is none.
char statusState(const std::string& status) {
  size_t at = status.rfind("\nState:");
  if (at == std::string::npos) return '\0';
  size_t letter = status.find_first_not_of(" \t", at + 7);
  return letter == std::string::npos ? '\0' : status[letter];
}

bool isPidName(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

}  // namespace

// One read of cmdline turns away a process that is not the one looked for; a zombie's is empty.
// The owner's status read costs more and is then needed only for the few that match.
extern const bool argsBeforeOwner = true;

bool isRunning(int32_t pid) {
  if (pid <= 0) return false;
  auto stat = ReadWholeFile(procPath(pid, "stat"));
  if (!stat.ok()) return false;
  // The state follows the command name, which may itself hold blanks and parentheses.
  size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return false;
  char state = (*stat)[close + 2];
  return state != 'Z' && state != 'X';
}

Result<std::vector<int32_t>> getAllProcesses() {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
  if (!dir) return NewFileError("open", "/proc", errno);
  std::vector<int32_t> pids;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    if (isPidName(entry->d_name)) pids.push_back(static_cast<int32_t>(std::strtol(entry->d_name, nullptr, 10)));
  }
  if (errno != 0) return NewFileError("readdirent", "/proc", errno);
  return pids;
}

Result<std::string> getProcessArgs(int32_t pid) {
  HX_ASSIGN_OR_RETURN(std::string cmdline, ReadWholeFile(procPath(pid, "cmdline")));
  if (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
  for (char& c : cmdline) {
    if (c == '\0') c = ' ';
  }
  return cmdline;
}

Result<ProcessCredentials> getProcessCredentials(int32_t pid) {
  std::string path = procPath(pid, "status");
  HX_ASSIGN_OR_RETURN(std::string status, ReadWholeFile(path));
  char state = statusState(status);
  if (state == 'Z' || state == 'X') return Errorf("%s: process has ended", path);
  if (state == '\0') return Errorf("%s: no State line", path);
  ProcessCredentials c;
  if (!statusIds(status, "Uid", c.realUid, c.effectiveUid) || !statusIds(status, "Gid", c.realGid, c.effectiveGid)) {
    return Errorf("%s: no Uid and Gid lines", path);
  }
  return c;
}

}  // namespace hx::common
