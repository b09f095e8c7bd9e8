#include "common/proc_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "common/fd.h"
#include "common/fileio.h"
#include "common/procdecode.h"

namespace hx::common {

namespace {

std::string procPath(int32_t pid) { return "/proc/" + std::to_string(pid); }

std::string procPath(int32_t pid, const char* leaf) { return procPath(pid) + "/" + leaf; }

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

// The count of the status line "Threads:\t<n>"; -1 when there is none.
int64_t statusThreads(const std::string& status) {
  size_t at = status.rfind("\nThreads:");
  if (at == std::string::npos) return -1;
  size_t digits = status.find_first_not_of(" \t", at + 9);
  int64_t n = -1;
  if (digits != std::string::npos) std::from_chars(status.data() + digits, status.data() + status.size(), n);
  return n;
}

// The arguments of a cmdline file's bytes, joined by one blank.
std::string argsText(std::string cmdline) {
  if (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
  for (char& c : cmdline) {
    if (c == '\0') c = ' ';
  }
  return cmdline;
}

// The owner of a status file's text read from path; a process that has ended has none.
Result<ProcessCredentials> credentialsOf(const std::string& status, const std::string& path) {
  char state = statusState(status);
  if (state == '\0') return Errorf("%s: no State line", path);
  if (linuxProcessEnded(state, statusThreads(status))) return Errorf("%s: process has ended", path);
  ProcessCredentials c;
  if (!statusIds(status, "Uid", c.realUid, c.effectiveUid) || !statusIds(status, "Gid", c.realGid, c.effectiveGid)) {
    return Errorf("%s: no Uid and Gid lines", path);
  }
  return c;
}

// What /proc/<pid>/stat tells, read through an open /proc/<pid> or by the pid.
Result<ProcessStamp> procStamp(int dirFd, int32_t pid) {
  std::string path = procPath(pid, "stat");
  auto stat = dirFd >= 0 ? ReadWholeFileAt(dirFd, "stat", path) : ReadWholeFile(path);
  if (!stat.ok()) return stat.error();
  static const int64_t ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  auto stamp = decodeProcStat(*stat, ticksPerSecond);
  if (!stamp.ok()) return Wrap(stamp.error(), path);
  return stamp;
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
  auto stamp = procStamp(-1, pid);
  return stamp.ok() && !stamp->ended;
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
  return argsText(std::move(cmdline));
}

Result<ProcessCredentials> getProcessCredentials(int32_t pid) {
  std::string path = procPath(pid, "status");
  HX_ASSIGN_OR_RETURN(std::string status, ReadWholeFile(path));
  return credentialsOf(status, path);
}

namespace {

// Direct calls: glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage for C++.
int pidfdOpen(int32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// Held through a pidfd taken first and one handle of its /proc folder taken after: while the
// pidfd shows the process running, the folder can only be that process's, and a signal sent
// through the pidfd never reaches a process that got the pid later.
class PidfdProcess final : public ProcessHandle {
 public:
  PidfdProcess(int32_t pid, Fd pidfd, Fd dir) : pid_(pid), pidfd_(std::move(pidfd)), dir_(std::move(dir)) {}
  int32_t pid() const override { return pid_; }
  Result<std::string> Args() override {
    HX_ASSIGN_OR_RETURN(std::string cmdline, ReadWholeFileAt(dir_.get(), "cmdline", procPath(pid_, "cmdline")));
    return argsText(std::move(cmdline));
  }
  Result<ProcessCredentials> Credentials() override {
    std::string path = procPath(pid_, "status");
    HX_ASSIGN_OR_RETURN(std::string status, ReadWholeFileAt(dir_.get(), "status", path));
    return credentialsOf(status, path);
  }
  bool Running() override { return !EndsWithin(std::chrono::milliseconds(0)); }
  // The pidfd turns readable once the process has ended.
  bool EndsWithin(std::chrono::milliseconds limit) override {
    pollfd p{pidfd_.get(), POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (n >= 0) return n > 0;
      if (errno != EINTR) return false;
    }
  }
  // A zombie would take the signal: it has ended as for every other question.
  int Signal(int sig) override {
    if (!Running()) return ESRCH;
    return pidfdSendSignal(pidfd_.get(), sig) == 0 ? 0 : errno;
  }

 private:
  int32_t pid_;
  Fd pidfd_;
  Fd dir_;
};

// Without pidfds, held by one handle of its /proc folder, through which its arguments, owner and
// start time are all read: the folder stays that process's, and shows nothing once it has been
// reaped, even when its pid has gone to another. So the start time is read only when the reads
// are confirmed, which spares it for every process that the scan turns away.
class ProcFolderProcess final : public StartTimeHandle {
 public:
  ProcFolderProcess(int32_t pid, Fd dir) : StartTimeHandle(pid), dir_(std::move(dir)) {}
  Result<std::string> Args() override {
    HX_ASSIGN_OR_RETURN(std::string cmdline,
                        ReadWholeFileAt(dir_.get(), "cmdline", procPath(pid(), "cmdline")));
    return argsText(std::move(cmdline));
  }
  Result<ProcessCredentials> Credentials() override {
    std::string path = procPath(pid(), "status");
    HX_ASSIGN_OR_RETURN(std::string status, ReadWholeFileAt(dir_.get(), "status", path));
    return credentialsOf(status, path);
  }

 protected:
  Result<ProcessStamp> Stamp() override { return procStamp(dir_.get(), pid()); }

 private:
  Fd dir_;
};

Result<std::unique_ptr<ProcessHandle>> openProcFolder(int32_t pid) {
  Fd dir(::open(procPath(pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return NewFileError("open", procPath(pid), errno);
  return std::unique_ptr<ProcessHandle>(std::make_unique<ProcFolderProcess>(pid, std::move(dir)));
}

class LinuxProcessTable final : public ProcessTable {
 public:
  Result<std::vector<int32_t>> Pids() override { return getAllProcesses(); }
  Result<std::unique_ptr<ProcessHandle>> Open(int32_t pid) override {
    Fd pidfd(pidfdOpen(pid));
    if (!pidfd.valid()) {
      // No pidfds in the kernel (before 5.3), or a system-call filter that refuses them (some
      // container runtimes answer EPERM): otherwise nothing would ever be found as running.
      if (errno == ENOSYS || errno == EPERM) return openProcFolder(pid);
      return NewSyscallError("pidfd_open", errno);
    }
    Fd dir(::open(procPath(pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return NewFileError("open", procPath(pid), errno);
    return std::unique_ptr<ProcessHandle>(std::make_unique<PidfdProcess>(pid, std::move(pidfd), std::move(dir)));
  }
};

}  // namespace

ProcessTable& SystemProcessTable() {
  static LinuxProcessTable table;
  return table;
}

ProcessTable& StartTimeProcessTable() {
  class Table final : public ProcessTable {
   public:
    Result<std::vector<int32_t>> Pids() override { return getAllProcesses(); }
    Result<std::unique_ptr<ProcessHandle>> Open(int32_t pid) override { return openProcFolder(pid); }
  };
  static Table table;
  return table;
}

}  // namespace hx::common
