#include "common/proc_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <optional>

#include "common/fatalError.h"
#include "common/fd.h"
#include "common/procdecode.h"

namespace hx::common {

namespace {

std::string procPath(int32_t pid) { return "/proc/" + std::to_string(pid); }

std::string procPath(int32_t pid, const char* leaf) { return procPath(pid) + "/" + leaf; }

// A file of a process's folder, or of one of its threads' (tid, when not 0). Its path is built
// only for an error: the table scan reads two of them for every process.
struct ProcFile {
  int32_t pid;
  int32_t tid;
  const char* leaf;
  std::string Path() const {
    return tid == 0 ? procPath(pid, leaf) : procPath(pid) + "/task/" + std::to_string(tid) + "/" + leaf;
  }
};

// Direct calls: glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage for C++.
int pidfdOpen(int32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfdSendSignal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

bool isPidName(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

// /proc, held open once: a scan looks up every process's files from it.
struct ProcRoot {
  int fd;
  int openErrno;
};
const ProcRoot& procRoot() {
  static const ProcRoot root = [] {
    int fd = ::open("/proc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    return ProcRoot{fd, fd < 0 ? errno : 0};
  }();
  return root;
}
int procDir() { return procRoot().fd; }

// The pid under which /proc shows this process; 0 when it shows none.
int32_t procSelf() {
  static const int32_t self = [] {
    char text[32];
    ssize_t n = procDir() >= 0 ? ::readlinkat(procDir(), "self", text, sizeof text - 1) : -1;
    if (n <= 0) return 0;
    text[n] = '\0';
    return isPidName(text) ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : 0;
  }();
  return self;
}

// Whether /proc can tell anything: a proc file system that shows this process. An empty folder
// where none is mounted (a rescue shell, a chroot) or a pid namespace's /proc that does not hold
// this process shows no process, which says nothing of whether one runs.
Status procSees() {
  if (procDir() < 0) return NewFileError("open", "/proc", procRoot().openErrno);
  struct statfs fs;
  if (::fstatfs(procDir(), &fs) != 0) return NewFileError("statfs", "/proc", errno);
  if (fs.f_type != PROC_SUPER_MAGIC) return NewError("/proc is not a proc file system");
  if (procSelf() == 0) return NewError("/proc does not show this process");
  return {};
}

// Whether the pids that /proc shows are those that pidfd_open and kill take: /proc shows this
// process under its own pid. The /proc of an ancestor pid namespace (unshare -p without a /proc
// of its own) shows it under another, and its pids name other processes here, or none.
bool procPidsAreOurs() { return procSelf() == ::getpid(); }

// Whether the kernel has a process or thread of this pid that /proc does not show (mounted with
// hidepid=2, for one): pidfd_open or kill answering other than "no such process". Only where
// /proc's pids are ours.
Result<bool> kernelHas(int32_t pid) {
  Fd pidfd(pidfdOpen(pid));
  if (pidfd.valid()) return true;
  if (::kill(pid, 0) == 0 || errno == EPERM) return true;
  if (errno == ESRCH) return false;
  return NewSyscallError("kill", errno);
}

// The bytes of a /proc file, read through the open folder dirFd as `name` (the file's leaf when
// not given), or by its path when dirFd is -1. Such a file is made whole when it is read, and a
// read hands over as much of it as the buffer holds: a short first read is the whole file,
// which spares a read to find its end.
Result<std::string> readProcFile(int dirFd, const ProcFile& file, const char* name = nullptr) {
  Fd fd(dirFd >= 0 ? ::openat(dirFd, name != nullptr ? name : file.leaf, O_RDONLY | O_CLOEXEC)
                   : ::open(file.Path().c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return NewFileError("open", file.Path(), errno);
  char buf[4096];
  std::string data;
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return NewFileError("read", file.Path(), errno);
    }
    data.append(buf, static_cast<size_t>(n));
    if (n == 0 || (data.size() == static_cast<size_t>(n) && static_cast<size_t>(n) < sizeof buf)) return data;
  }
}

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

// The status of the folder open as dirFd (or, when -1, found by its path); ProcessNotFound once
// it has ended.
Result<LinuxProcStatus> readStatus(int dirFd, int32_t pid, int32_t tid = 0, const char* name = nullptr) {
  ProcFile file{pid, tid, "status"};
  auto text = readProcFile(dirFd, file, name);
  if (!text.ok()) return unlessGone(text.error());
  auto status = decodeProcStatus(*text);
  if (!status.ok()) return Wrap(status.error(), file.Path());
  if (linuxProcessEnded(status->state, status->threads)) return ProcessNotFound;
  return status;
}

// A file below /proc, by its name there; nothing when it cannot be read.
std::optional<std::string> procText(const char* name) {
  auto text = readProcFile(procDir(), ProcFile{0, 0, name}, name);
  if (!text.ok()) return std::nullopt;
  return std::move(text).value();
}

// What an id of another user namespace's that this one does not map reads as (unshare -U): the
// kernel's overflow id, unless this namespace maps that id itself (as the first one maps all),
// which makes the reading its own.
std::optional<uint32_t> unmappedIdReading(const char* overflowFile, const char* mapFile) {
  uint32_t overflow = 65534;
  if (auto text = procText(overflowFile)) overflow = static_cast<uint32_t>(std::strtoul(text->c_str(), nullptr, 10));
  auto map = procText(mapFile);
  if (map && idMapped(*map, overflow)) return std::nullopt;
  return overflow;
}

// A process whose owner this user namespace does not map cannot be judged by any rule of owners.
Status ownerKnown(const ProcessCredentials& owner) {
  static const std::optional<uint32_t> uid = unmappedIdReading("sys/kernel/overflowuid", "self/uid_map");
  static const std::optional<uint32_t> gid = unmappedIdReading("sys/kernel/overflowgid", "self/gid_map");
  if ((uid && (owner.realUid == *uid || owner.effectiveUid == *uid)) ||
      (gid && (owner.realGid == *gid || owner.effectiveGid == *gid))) {
    return NewError("its owner is not mapped in this user namespace");
  }
  return {};
}

// What /proc/<pid>/stat tells, read through an open /proc/<pid> or by the pid.
Result<ProcessStamp> procStamp(int dirFd, int32_t pid) {
  ProcFile file{pid, 0, "stat"};
  auto stat = readProcFile(dirFd, file);
  if (!stat.ok()) return stat.error();
  static const int64_t ticksPerSecond = ::sysconf(_SC_CLK_TCK);
  auto stamp = decodeProcStat(*stat, ticksPerSecond);
  if (!stamp.ok()) return Wrap(stamp.error(), file.Path());
  return stamp;
}

}  // namespace

bool isRunning(int32_t pid) {
  if (pid <= 0) return false;
  auto stamp = procStamp(-1, pid);
  return stamp.ok() && !stamp->ended;
}

Result<std::vector<int32_t>> getAllProcesses() {
  if (auto seen = procSees(); !seen.ok()) return Wrap(seen.error(), "Unable to read the process table");
  // Process 1 is there as long as any is. Where /proc hides it (hidepid=2 or invisible), it
  // hides every process of another user, which a scan must judge too.
  struct stat first;
  if (::fstatat(procDir(), "1", &first, 0) != 0) {
    Error err = errno == ENOENT ? NewError("/proc hides other users' processes") : NewFileError("stat", "/proc/1", errno);
    return Wrap(err, "Unable to read the process table");
  }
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
  HX_ASSIGN_OR_RETURN(std::string cmdline, readProcFile(-1, ProcFile{pid, 0, "cmdline"}));
  return argsText(std::move(cmdline));
}

Result<ProcessCredentials> getProcessCredentials(int32_t pid) {
  auto status = readStatus(-1, pid);
  if (!status.ok()) {
    return status.error().Is(ProcessNotFound) ? Errorf("%s: process has ended", procPath(pid, "status")) : status.error();
  }
  return status->owner;
}

namespace {

constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);

// The identity of a process as its pidfd tells it, without its status text: nullopt where the
// kernel does not tell it so (before 6.13, or pidfds refused), which is then not asked again, and
// where only /proc can tell.
std::optional<ProcessIdentity> pidfdIdentity(int32_t pid) {
  static std::atomic<bool> unsupported{false};
  if (unsupported) return std::nullopt;
  Fd pidfd(pidfdOpen(pid));
  // EINVAL: not a process's own id. ESRCH: no process has the pid, or a system-call filter says
  // so of every pid. /proc, which the pid came from, tells either.
  if (!pidfd.valid()) {
    if (errno != EINVAL && errno != ESRCH) unsupported = true;
    return std::nullopt;
  }
  PidfdInfo info{};
  info.mask = kPidfdInfoCreds;
  if (::ioctl(pidfd.get(), kPidfdGetInfo, &info) != 0) {
    if (errno != ESRCH) unsupported = true;
    return std::nullopt;
  }
  auto told = decodePidfdInfo(info, pid);
  if (!told) unsupported = true;
  return told;
}

// The reads of one /proc/<pid> folder, held open. Once the process's first thread has ended while
// others run on, that thread's folder shows no arguments: they, and the owner that goes with them,
// are read through the folder of a live thread, /proc/<pid>/task/<tid>, held from then on.
class ProcFolder {
 public:
  ProcFolder(int32_t pid, Fd dir) : pid_(pid), dir_(std::move(dir)) {}
  int dir() const { return dir_.get(); }

  Result<ProcessIdentity> Identity() {
    HX_ASSIGN_OR_RETURN(LinuxProcStatus status, readStatus(dir_.get(), pid_));
    looked_ = true;
    if (status.state == 'Z') {
      HX_ASSIGN_OR_RETURN(LinuxProcStatus live, liveThreadStatus());
      status.owner = live.owner;
    } else {
      thread_ = Fd();
    }
    HX_RETURN_IF_ERROR(ownerKnown(status.owner));
    return ProcessIdentity{status.processId, status.owner};
  }

  Result<std::string> Args() {
    if (!looked_) HX_RETURN_IF_ERROR(Identity());
    int from = thread_.valid() ? thread_.get() : dir_.get();
    auto cmdline = readProcFile(from, ProcFile{pid_, thread_.valid() ? threadId_ : 0, "cmdline"});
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
      auto tid = static_cast<int32_t>(std::strtol(entry->d_name, nullptr, 10));
      auto status = readStatus(thread.get(), pid_, tid);
      if (!status.ok() && status.error().Is(ProcessNotFound)) continue;
      HX_RETURN_IF_ERROR(status);
      if (status->state == 'Z') continue;
      thread_ = std::move(thread);
      threadId_ = tid;
      return status;
    }
    if (errno != 0) return NewFileError("readdirent", tasks, errno);
    return ProcessNotFound;
  }

  int32_t pid_;
  Fd dir_;
  Fd thread_;
  int32_t threadId_ = 0;
  bool looked_ = false;
};

// Held by one handle of its /proc folder, through which its arguments, owner and start time are
// all read: the folder stays that process's, and shows nothing once it has been reaped, even when
// its pid has gone to another. The pidfd, by which it is then held to its end, is taken only once
// the reads are confirmed, which spares it for every process that the scan turns away: taken after
// the folder, it holds the folder's process if that still shows afterwards, since the pid was its
// own until then. Where pidfd_open is refused, for whatever reason, the start time holds it
// instead, read through the folder. Where /proc's pids are not this process's (pidIsOurs false),
// neither pidfd_open nor kill can name it: it is held by its folder alone.
//
// "No such process" from a pidfd call counts only once the folder confirms it: a system-call
// filter may answer so of a process that runs.
class LinuxProcess final : public StartTimeHandle {
 public:
  LinuxProcess(int32_t pid, Fd dir, bool tryPidfd, bool pidIsOurs)
      : StartTimeHandle(pid), folder_(pid, std::move(dir)), tryPidfd_(tryPidfd && pidIsOurs), pidIsOurs_(pidIsOurs) {}
  Result<std::string> Args() override { return folder_.Args(); }
  Result<ProcessIdentity> Identity() override { return folder_.Identity(); }
  bool Running() override {
    takeHold();
    if (gone_) return false;
    if (pidfd_.valid()) return !pidfdEnds(std::chrono::milliseconds(0));
    return StartTimeHandle::Running();
  }
  bool EndsWithin(std::chrono::milliseconds limit) override {
    takeHold();
    if (gone_) return true;
    if (pidfd_.valid()) return pidfdEnds(limit);
    return ProcessHandle::EndsWithin(limit);
  }

 protected:
  Result<ProcessStamp> Stamp() override { return procStamp(folder_.dir(), pid()); }
  // A signal sent through the pidfd, or through the folder, which Linux 5.1 takes for a pidfd
  // though it lacks pidfd_open until 5.3, never reaches a process that got the pid later; where
  // that is refused too, the signal goes by pid. Where /proc's pids are not ours the folder is the
  // only way, and the kernel refuses it (EINVAL) for a process outside this one's pid namespace.
  int Send(int sig) override {
    if (pidfdSendSignal(pidfd_.valid() ? pidfd_.get() : folder_.dir(), sig) == 0) return 0;
    int err = errno;
    if (err == ESRCH && folderShows() == Shows::Ended) return ESRCH;
    if (!pidIsOurs_) return err == EPERM ? EPERM : kOutOfReach;
    if (pidfd_.valid() && err != ESRCH) return err;
    err = StartTimeHandle::Send(sig);
    if (err == ESRCH && folderShows() != Shows::Ended) return kDeniedAsGone;
    return err;
  }

 private:
  enum class Shows { Running, Ended, Unknown };
  // What the held folder shows of its process: once reaped, nothing (its files are gone); a
  // zombie has ended.
  Shows folderShows() {
    auto stamp = procStamp(folder_.dir(), pid());
    if (stamp.ok()) return stamp->ended ? Shows::Ended : Shows::Running;
    return unlessGone(stamp.error()).Is(ProcessNotFound) ? Shows::Ended : Shows::Unknown;
  }
  void takeHold() {
    if (!tryPidfd_) return;
    tryPidfd_ = false;
    Fd pidfd(pidfdOpen(pid()));
    if (!pidfd.valid()) {
      gone_ = errno == ESRCH && folderShows() == Shows::Ended;
      return;
    }
    Shows shows = folderShows();
    gone_ = shows == Shows::Ended;
    if (shows == Shows::Running) pidfd_ = std::move(pidfd);
  }
  // The pidfd turns readable once the process has ended.
  bool pidfdEnds(std::chrono::milliseconds limit) {
    pollfd p{pidfd_.get(), POLLIN, 0};
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      int n = ::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
      if (n >= 0) return n > 0;
      if (errno != EINTR) return false;
    }
  }

  ProcFolder folder_;
  bool tryPidfd_;
  bool pidIsOurs_;
  bool gone_ = false;
  Fd pidfd_;
};

// Takes hold of the process by its /proc folder; a pidfd follows once it has been looked at.
// A folder that /proc does not show tells that the process has gone only where the kernel
// agrees.
Result<std::unique_ptr<ProcessHandle>> openProcess(int32_t pid, bool tryPidfd) {
  HX_RETURN_IF_ERROR(procSees());
  Fd dir(::openat(procDir(), std::to_string(pid).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid()) {
    Error err = unlessGone(NewFileError("open", procPath(pid), errno));
    if (!err.Is(ProcessNotFound) || !procPidsAreOurs()) return err;
    HX_ASSIGN_OR_RETURN(bool hidden, kernelHas(pid));
    if (hidden) return NewError("/proc does not show it, though it exists");
    return err;
  }
  return std::unique_ptr<ProcessHandle>(std::make_unique<LinuxProcess>(pid, std::move(dir), tryPidfd, procPidsAreOurs()));
}

class LinuxProcessTable final : public ProcessTable {
 public:
  explicit LinuxProcessTable(bool tryPidfd) : tryPidfd_(tryPidfd) {}
  Result<std::vector<int32_t>> Pids() override { return getAllProcesses(); }
  Result<std::unique_ptr<ProcessHandle>> Open(int32_t pid) override { return openProcess(pid, tryPidfd_); }
  // The files are read by their paths, without holding the folder, which spares opening it for
  // every process turned away. Should the pid go to another process between the two reads, what
  // passes is looked at again, held, before anything is done with it.
  //
  // The owner comes from the pidfd where the kernel tells it there (Linux 6.13), at half the cost
  // of the status text, which is otherwise read. The pidfd shows the first thread's owner, which
  // the process keeps once that thread has ended; its arguments then read empty, and that
  // state is left to the held look.
  Result<bool> MayPass(int32_t pid, const ProcessFilter& filter) override {
    std::string folder = std::to_string(pid);
    auto status = [&] { return readStatus(procDir(), pid, 0, (folder + "/status").c_str()); };
    std::optional<ProcessIdentity> told = tryPidfd_ && procPidsAreOurs() ? pidfdIdentity(pid) : std::nullopt;
    if (told) {
      HX_RETURN_IF_ERROR(ownerKnown(told->owner));
      if (!filter.owner(*told)) return false;
    } else {
      HX_ASSIGN_OR_RETURN(LinuxProcStatus st, status());
      // The first thread has ended while others run: only the held look reads through a live one.
      if (st.state == 'Z') return true;
      HX_RETURN_IF_ERROR(ownerKnown(st.owner));
      if (!filter.owner(ProcessIdentity{st.processId, st.owner})) return false;
    }
    auto cmdline = readProcFile(procDir(), ProcFile{pid, 0, "cmdline"}, (folder + "/cmdline").c_str());
    if (!cmdline.ok()) return unlessGone(cmdline.error());
    if (cmdline->empty() && told) {
      // Ended, or its first thread has (see above), or a kernel thread, which has no arguments.
      HX_ASSIGN_OR_RETURN(LinuxProcStatus st, status());
      if (st.state == 'Z') return true;
    }
    return filter.args(argsText(std::move(cmdline).value()));
  }

 private:
  bool tryPidfd_;
};

}  // namespace

ProcessTable& SystemProcessTable() {
  static LinuxProcessTable table(true);
  return table;
}

ProcessTable& StartTimeProcessTable() {
  static LinuxProcessTable table(false);
  return table;
}

}  // namespace hx::common
