#include "common/proc_table.h"

#include "common/fileio.h"
#include <cerrno>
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

bool isPidName(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

}  // namespace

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

}  // namespace hx::common
