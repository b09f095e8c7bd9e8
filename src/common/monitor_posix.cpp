#include "common/monitor.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/fatalError.h"
#include "common/fd.h"
#include "common/filepath.h"
#include "common/folderWalk.h"
#include "common/logger.h"
#include "common/misc.h"
#include "common/proc_table.h"

namespace hx::common {

namespace {

constexpr size_t maxPidFileBytes = 64;
constexpr const char* pidFileProperty = "-Dcom.corvane.pidFile=";

// The path without its last element, cleaned; "." when it has no folder part.
std::string folderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return CleanPath(slash == std::string::npos ? "" : path.substr(0, slash + 1));
}

// The pid text runs up to the first blank or control byte.
std::string cutPidText(const char* data, size_t n) {
  size_t end = 0;
  while (end < n && static_cast<unsigned char>(data[end]) > 32) ++end;
  return std::string(data, end);
}

// A decimal with an optional sign, within 64 bits.
Result<int64_t> parsePid(const std::string& text) {
  size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  bool allDigits = text.size() > digits;
  for (size_t i = digits; i < text.size(); ++i) allDigits = allDigits && text[i] >= '0' && text[i] <= '9';
  if (!allDigits) return Errorf("parsing \"%s\": invalid syntax", text);
  std::string plain = text[0] == '+' ? text.substr(1) : text;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (ec != std::errc() || end != plain.data() + plain.size()) {
    return Errorf("parsing \"%s\": value out of range", text);
  }
  return value;
}

// Only called on values that isOurPid has kept within the kernel's 32-bit range.
int32_t kernelPid(int64_t pid) { return static_cast<int32_t>(pid); }

Error stopError(const char* format, int64_t pid) { return Fatalf(ExitAborted, format, pid); }

std::string deniedAsGone(const char* signal) {
  return std::string("Unable to kill process %d with ") + signal + ": the system answers \"no such process\" while "
         "/proc shows it running";
}

// SIGKILL takes effect once the process is next scheduled; this bounds only a process that the
// kernel holds in an uninterruptible wait.
constexpr std::chrono::seconds killedProcessPatience{5};

}  // namespace

void tryCreatePidFileDir(const std::string& pidFile, int64_t gid) {
  std::string dir = folderOf(pidFile);
  // A bare file name lies in whatever folder the process runs in, which is not ours to change.
  if (dir == ".") return;
  Log(3, "Creating PID file directory '%s'", dir);
  // Through descriptors only, as the run folder: no link placed by someone else leads root.
  auto folder = OpenFolder(dir, MakeMissing::All, 0775);
  FolderChanges changes;
  if (folder.ok()) {
    changes = SetFolderGroupAndMode(folder->fd, dir, gid, 0775);
  } else {
    if (IsMakeFolderError(folder.error())) {
      Log(3, "Unable to create PID file directory: %s", folder.error().Text());
    }
    changes = {folder.error(), folder.error()};
  }
  if (changes.group) {
    Log(3, "Unable to change group of PID file directory to %d: %s", gid, changes.group.Text());
  }
  if (changes.mode) Log(3, "Unable to change mode of PID file directory to 0775: %s", changes.mode.Text());
}

ProcessMonitor NewProcessMonitor(std::string pidFile, int64_t gid, OwnerRule isOurOwner) {
  tryCreatePidFileDir(pidFile, gid);
  return ProcessMonitor(std::move(pidFile), gid, isOurOwner);
}

void ProcessMonitor::realSleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

Result<int64_t> ProcessMonitor::readPidFile() const {
  // The run folder is writable by the whole group: whatever lies there must not block the open,
  // a link is not followed (opening some devices has effects of its own), and only a regular
  // file is read.
  Fd fd(::open(pidFile_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return Wrap(NewFileError("open", pidFile_, errno), "Error opening pid file");
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return Wrap(NewFileError("stat", pidFile_, errno), "Error reading pid file");
  if (!S_ISREG(st.st_mode)) return Wrap(Errorf("%s is not a regular file", pidFile_), "Error reading pid file");
  char buf[maxPidFileBytes];
  ssize_t n;
  do {
    n = ::read(fd.get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Wrap(NewFileError("read", pidFile_, errno), "Error reading pid file");
  auto pid = parsePidFileBytes(std::string_view(buf, static_cast<size_t>(n)), pidFile_);
  if (!pid.ok()) return pid;
  Log(3, "Found PID %d in pid file %s", *pid, pidFile_);
  return *pid;
}

Result<int64_t> parsePidFileBytes(std::string_view bytes, const std::string& pidFile) {
  if (bytes.empty()) return Wrap(NewError("EOF"), "Error reading pid file");
  std::string text = cutPidText(bytes.data(), bytes.size());
  auto pid = parsePid(text);
  if (!pid.ok()) return Wrap(pid.error(), Sprintf("Invalid pid '%s' in pid file '%s'", text, pidFile));
  return *pid;
}

Result<HeldProcess> ProcessMonitor::openIfOurs(int64_t pid) const {
  // A value beyond 32 bits would otherwise be narrowed onto some other process's id.
  if (pid <= 1 || pid > INT32_MAX) return HeldProcess();
  // Taken hold of before anything is read, so that the reads and later signals concern one process.
  auto opened = table_->Open(kernelPid(pid));
  // Passed over once it has ended; a process that cannot be looked at may be ours, which is no
  // "not running".
  auto failed = [&](const Error& err) -> Result<HeldProcess> {
    if (err.Is(ProcessNotFound)) return HeldProcess();
    return Wrap(err, Sprintf("Unable to look at process %d", pid));
  };
  if (!opened.ok()) return failed(opened.error());
  HeldProcess process = std::move(opened).value();
  // The owner first: the arguments of a process not ours are none of our business. The owner can
  // be had only of a live process, so it stands for the liveness test too. Only a process's own
  // id names it: a thread's (anyone of the group can write one into the pid file) is passed over.
  auto identity = process->Identity();
  if (!identity.ok()) return failed(identity.error());
  if (!isOurIdentity(pid, *identity)) return HeldProcess();
  auto args = process->Args();
  if (!args.ok()) return failed(args.error());
  // What was read is the held process's own only if it has not ended meanwhile.
  if (!isOurArgs(*args) || !process->Running()) return HeldProcess();
  return process;
}

bool ProcessMonitor::isOurIdentity(int64_t pid, const ProcessIdentity& identity) const {
  return identity.processId == pid && isOurOwner_(identity.owner, gid_);
}

bool ProcessMonitor::isOurArgs(const std::string& args) const {
  return args.find("/bin/java") != std::string::npos && args.find(pidFileProperty + pidFile_) != std::string::npos;
}

Result<HeldProcess> ProcessMonitor::scanForProcess() const {
  HX_ASSIGN_OR_RETURN(std::vector<int32_t> pids, table_->Pids());
  int32_t current = 0;
  ProcessFilter filter{
      .owner = [&](const ProcessIdentity& identity) { return isOurIdentity(current, identity); },
      .args = [&](const std::string& args) { return isOurArgs(args); },
  };
  for (int32_t pid : pids) {
    // Most of the table is turned away at a first look; what passes is taken hold of and
    // looked at again.
    current = pid;
    auto passes = table_->MayPass(pid, filter);
    if (!passes.ok() && passes.error().Is(ProcessNotFound)) continue;
    if (!passes.ok()) return Wrap(passes.error(), Sprintf("Unable to look at process %d", pid));
    if (!*passes) continue;
    HX_ASSIGN_OR_RETURN(HeldProcess process, openIfOurs(pid));
    if (process != nullptr) return process;
  }
  return ProcessNotFound;
}

Result<HeldProcess> ProcessMonitor::findRunning() const {
  auto pid = readPidFile();
  if (pid.ok()) {
    HX_ASSIGN_OR_RETURN(HeldProcess process, openIfOurs(*pid));
    if (process != nullptr) return process;
  }
  return scanForProcess();
}

Result<int64_t> ProcessMonitor::GetRunningPid() const {
  HX_ASSIGN_OR_RETURN(HeldProcess process, findRunning());
  return int64_t{process->pid()};
}

Status ProcessMonitor::KillRunningProcess(const SleepFunc& sleep) const {
  auto process = findRunning();
  if (process.error().Is(ProcessNotFound)) {
    std::string line = BinName() + " is not running\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return {};
  }
  if (!process.ok()) return process.error();
  return killProcess(**process, sleep);
}

Status ProcessMonitor::killProcess(ProcessHandle& process, const SleepFunc& sleep) const {
  int64_t pid = process.pid();
  (void)process.Signal(SIGCONT);
  Log(1, "Killing process %d with SIGTERM", pid);
  int err = process.Signal(SIGTERM);
  if (err == EPERM) return stopError("Insufficient privilege to kill process %d with SIGTERM", pid);
  if (err == kOutOfReach) {
    return stopError("Unable to kill process %d with SIGTERM: it is not in this launcher's pid namespace", pid);
  }
  if (err == kDeniedAsGone) return stopError(deniedAsGone("SIGTERM").c_str(), pid);
  if (err != 0 && err != ESRCH) return stopError("Unable to kill process %d with SIGTERM", pid);
  for (int i = 0; i < SHUTDOWN_DELAY_SECONDS * 10; ++i) {
    if (!process.Running()) return {};
    sleep(std::chrono::milliseconds(100));
    if (i % 50 == 49) Log(1, "Still waiting for process %d to terminate", pid);
  }
  // The process held is still the one that was asked to stop, whatever it now shows.
  err = process.Signal(SIGKILL);
  if (err == EPERM) return stopError("Insufficient privilege to kill process %d with SIGKILL", pid);
  if (err == kDeniedAsGone) return stopError(deniedAsGone("SIGKILL").c_str(), pid);
  if (err == ESRCH) return stopError("Unable to kill process %d", pid);
  if (err != 0) return stopError("Unable to kill process %d with SIGKILL", pid);
  // Never a success while the process signalled still runs.
  if (!process.EndsWithin(killedProcessPatience)) {
    return stopError("Process %d is still running after SIGKILL", pid);
  }
  return {};
}

}  // namespace hx::common
