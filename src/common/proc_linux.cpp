#include "common/proc_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>

#include "common/fatalError.h"
#include "common/fd.h"
#include "common/fileio.h"
#include "common/procdecode.h"

namespace hx::common {

namespace {

std::string procPath(int32_t pid) { return "/proc/" + std::to_string(pid); }

std::string procPath(int32_t pid, const char* leaf) { return procPath(pid) + "/" + leaf; }

// The arguments of a cmdline file's bytes, joined by one blank.
std::string argsText(std::string cmdline) {
  if (!cmdline.empty() && cmdline.back() == '\0') cmdline.pop_back();
  for (char& c : cmdline) {
    if (c == '\0') c = ' ';
  }
  return cmdline;
}

// A /proc read that failed because the process is gone (its folder shows nothing once it has been
// reaped) is ProcessNotFound; any other failure is kept, for the process could not be looked at.
Error unlessGone(const Error& err) {
  const auto* file = err.As<FileError>();
  if (file != nullptr && (file->Errno() == ENOENT || file->Errno() == ESRCH)) return ProcessNotFound;
  return err;
}

// The status of the folder open as dirFd, shown as path; ProcessNotFound once it has ended.
Result<LinuxProcStatus> readStatus(int dirFd, const std::string& path) {
  auto text = dirFd >= 0 ? ReadWholeFileAt(dirFd, "status", path) : ReadWholeFile(path);
  if (!text.ok()) return unlessGone(text.error());
  auto status = decodeProcStatus(*text);
  if (!status.ok()) return Wrap(status.error(), path);
  if (linuxProcessEnded(status->state, status->threads)) return ProcessNotFound;
  return status;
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
  auto status = readStatus(-1, path);
  if (!status.ok()) return status.error().Is(ProcessNotFound) ? Errorf("%s: process has ended", path) : status.error();
  return status->owner;
}

namespace {

// Direct calls: glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage for C++.
int pidfdOpen(int32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// The reads of one /proc/<pid> folder, held open. Once the process's first thread has ended while
// others run on, that thread's folder shows no arguments: they, and the owner that goes with them,
// are read through the folder of a live thread, /proc/<pid>/task/<tid>, held from then on.
class ProcFolder {
 public:
  ProcFolder(int32_t pid, Fd dir) : pid_(pid), dir_(std::move(dir)) {}
  int dir() const { return dir_.get(); }

  Result<ProcessIdentity> Identity() {
    HX_ASSIGN_OR_RETURN(LinuxProcStatus status, readStatus(dir_.get(), procPath(pid_, "status")));
    looked_ = true;
    if (status.state == 'Z') {
      HX_ASSIGN_OR_RETURN(LinuxProcStatus live, liveThreadStatus());
      status.owner = live.owner;
    } else {
      thread_ = Fd();
    }
    return ProcessIdentity{status.processId, status.owner};
  }

  Result<std::string> Args() {
    if (!looked_) HX_RETURN_IF_ERROR(Identity());
    int from = thread_.valid() ? thread_.get() : dir_.get();
    auto cmdline = ReadWholeFileAt(from, "cmdline", procPath(pid_, "cmdline"));
    if (!cmdline.ok()) return unlessGone(cmdline.error());
    return argsText(std::move(cmdline).value());
  }

 private:
  // The status of a live thread other than the first, whose folder is kept for the arguments.
  Result<LinuxProcStatus> liveThreadStatus() {
    std::string tasks = procPath(pid_, "task");
    Fd taskDir(::openat(dir_.get(), "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!taskDir.valid()) return unlessGone(NewFileError("open", tasks, errno));
    std::unique_ptr<DIR, int (*)(DIR*)> list(::fdopendir(::dup(taskDir.get())), ::closedir);
    if (!list) return NewFileError("open", tasks, errno);
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(list.get());
      if (entry == nullptr) break;
      if (!isPidName(entry->d_name) || std::to_string(pid_) == entry->d_name) continue;
      Fd thread(::openat(taskDir.get(), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!thread.valid()) continue;
      auto status = readStatus(thread.get(), tasks + "/" + entry->d_name + "/status");
      if (!status.ok() && status.error().Is(ProcessNotFound)) continue;
      HX_RETURN_IF_ERROR(status);
      if (status->state == 'Z') continue;
      thread_ = std::move(thread);
      return status;
    }
    if (errno != 0) return NewFileError("readdirent", tasks, errno);
    return ProcessNotFound;
  }

  int32_t pid_;
  Fd dir_;
  Fd thread_;
  bool looked_ = false;
};

// Held through a pidfd taken first and one handle of its /proc folder taken after: while the
// pidfd shows the process running, the folder can only be that process's, and a signal sent
// through the pidfd never reaches a process that got the pid later.
class PidfdProcess final : public ProcessHandle {
 public:
  PidfdProcess(int32_t pid, Fd pidfd, Fd dir) : pid_(pid), pidfd_(std::move(pidfd)), folder_(pid, std::move(dir)) {}
  int32_t pid() const override { return pid_; }
  Result<std::string> Args() override { return folder_.Args(); }
  Result<ProcessIdentity> Identity() override { return folder_.Identity(); }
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
  ProcFolder folder_;
};

// Without pidfd_open, held by one handle of its /proc folder, through which its arguments, owner
// and start time are all read: the folder stays that process's, and shows nothing once it has been
// reaped, even when its pid has gone to another. So the start time is read only when the reads
// are confirmed, which spares it for every process that the scan turns away.
class ProcFolderProcess final : public StartTimeHandle {
 public:
  ProcFolderProcess(int32_t pid, Fd dir) : StartTimeHandle(pid), folder_(pid, std::move(dir)) {}
  Result<std::string> Args() override { return folder_.Args(); }
  Result<ProcessIdentity> Identity() override { return folder_.Identity(); }

 protected:
  Result<ProcessStamp> Stamp() override { return procStamp(folder_.dir(), pid()); }
  // Linux 5.1 takes a /proc/<pid> folder for a pidfd, and a signal sent through it reaches no
  // process that got the pid later; where the call is refused too, the signal goes by pid.
  int Send(int sig) override {
    if (pidfdSendSignal(folder_.dir(), sig) == 0) return 0;
    if (errno == ESRCH) return ESRCH;
    return StartTimeHandle::Send(sig);
  }

 private:
  ProcFolder folder_;
};

Result<std::unique_ptr<ProcessHandle>> openProcFolder(int32_t pid) {
  Fd dir(::open(procPath(pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) return unlessGone(NewFileError("open", procPath(pid), errno));
  return std::unique_ptr<ProcessHandle>(std::make_unique<ProcFolderProcess>(pid, std::move(dir)));
}

class LinuxProcessTable final : public ProcessTable {
 public:
  Result<std::vector<int32_t>> Pids() override { return getAllProcesses(); }
  Result<std::unique_ptr<ProcessHandle>> Open(int32_t pid) override {
    Fd pidfd(pidfdOpen(pid));
    if (!pidfd.valid()) {
      if (errno == ESRCH) return ProcessNotFound;
      // No pidfds in the kernel (before 5.3), a system-call filter that refuses them with whatever
      // errno it was set to (EPERM, EACCES, ...), or a pid that is not a process's own (EINVAL):
      // the folder's reads decide.
      return openProcFolder(pid);
    }
    Fd dir(::open(procPath(pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return unlessGone(NewFileError("open", procPath(pid), errno));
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
