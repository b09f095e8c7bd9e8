/*
 * Helpers for tests that inspect processes through /proc, poll every 20 ms until a deadline for
 * files and process names, build hand-off frames, install set-group-id copies and wrap commands to
 * run as user 65534. KillFromPidFile kills, on destruction, the process whose id a pid file holds.
 */
#include "support/handoff.h"

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "common/daemonFrame.h"

namespace hx::test {

std::set<int> InheritableFds() {
  std::set<int> fds;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return fds;
  // The listing's own descriptor is open while reading and would otherwise be reported.
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    // Descriptors 0 to 2 are always skipped; if fcntl fails, as for a descriptor closed since the
    // listing, the descriptor is left out.
    if (fd == own || fd <= 2) continue;
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && (flags & FD_CLOEXEC) == 0) fds.insert(fd);
  }
  closedir(d);
  return fds;
}

std::set<int> OpenFdsOf(int pid) {
  std::set<int> fds;
  std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return fds;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
  }
  closedir(d);
  return fds;
}

bool WaitForComm(int pid, const std::string& comm, double seconds) {
  // The deadline is in whole milliseconds and checked before the first read, so seconds below
  // 0.001 give no read at all and false.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  std::string path = "/proc/" + std::to_string(pid) + "/comm";
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(path);
    std::string name;
    if (std::getline(in, name) && name == comm) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::set<int> OpenFds(const std::string& lsOutput, const std::set<int>& ignore, const std::string& ignoreTarget) {
  std::set<int> fds;
  for (const auto& line : Lines(lsOutput)) {
    size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // In a line ending "3 -> /dev/null" the word before the arrow is 3; it is read with atoi, and
    // the target is the text after the arrow.
    size_t start = line.rfind(' ', arrow - 1);
    int fd = std::atoi(line.substr(start + 1, arrow - start - 1).c_str());
    if (ignore.count(fd) == 0 && line.substr(arrow + 4) != ignoreTarget) fds.insert(fd);
  }
  return fds;
}

std::string WaitForFile(const std::string& path, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  // A shell's `echo x > file` creates the file before it writes: only a whole last line is
  // the writer's content, so a file that exists is not yet one that is written.
  for (;;) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::stringstream ss;
      ss << in.rdbuf();
      std::string text = ss.str();
      if (!text.empty() && text.back() == '\n') return text;
    }
    // The deadline is checked only after a read, so a file that is already whole is returned even
    // with a zero wait.
    if (std::chrono::steady_clock::now() > deadline) return std::string();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string HandoffFrame(const std::string& executable, const std::vector<std::string>& args) {
  return common::EncodeFrame({executable, args});
}

bool InstallSetgidCopy(const std::string& src, const std::string& dst, unsigned gid) {
  std::ifstream in(src, std::ios::binary);
  std::ofstream out(dst, std::ios::binary);
  out << in.rdbuf();
  out.close();
  // Changing the owner to root needs privilege; without it, or if chmod fails, false is returned.
  if (chown(dst.c_str(), 0, gid) != 0 || chmod(dst.c_str(), 02755) != 0) return false;
  struct statvfs vfs;
  // A file system mounted nosuid makes exec ignore the set-group-id bit even when it is set, so
  // that case returns false too.
  return statvfs(dst.c_str(), &vfs) == 0 && (vfs.f_flag & ST_NOSUID) == 0;
}

std::string StartTool() { return HX_START_TOOL_PATH; }

std::vector<std::string> AsNobody(std::vector<std::string> argv) {
  std::vector<std::string> out{kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

KillFromPidFile::~KillFromPidFile() {
  std::ifstream in(path_);
  int pid = 0;
  // A pid of 1 or less, an unreadable file or a missing one sends nothing, so neither init nor a
  // whole process group can be signalled from here.
  if (in >> pid && pid > 1) kill(pid, SIGKILL);
}

}  // namespace hx::test
