/*
 * Starts a second copy of the running executable as a daemon and hands it its work. Daemonize
 * builds the pipes, then forks and execs the copy through startCopy and execChild, with
 * descriptors 0 to 4 rearranged. It then sends the command as one encoded frame on descriptor 3
 * and waits for four bytes on descriptor 4. End of file on that status pipe sends control to
 * checkForEarlyDaemonExit, which logs any captured stdout and stderr of a copy that has already
 * ended.
 */
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/daemon.h"
#include "common/daemonFrame.h"
#include "common/exepath.h"
#include "common/fd.h"
#include "common/logger.h"
#include "common/pipeio.h"
#include "common/signals.h"
#include "common/trimspace.h"

namespace hx::common {

namespace {

static_assert(wNOHANG == WNOHANG);

// Requested buffer size for each capture pipe. These pipes are read only after an early exit, so a
// larger buffer lets the copy write more before its writes block.
constexpr int pipeBufferRequest = 262144;
// The fcntl command used to request that buffer size; fcntl's non-negative result is logged as the
// size actually set.
constexpr int setPipeSizeCommand = 1031;
constexpr int captureThreshold = 4;
constexpr std::chrono::seconds collectionLimit{1};

// Descriptors 0..4 of the copy; -1 leaves the launcher's own descriptor in place.
using ChildFds = std::array<int, 5>;

// Best-effort: every outcome is only logged, so a refused size never stops the start.
void trySetPipeBufferSize(int fd, int size, const char* what) {
  int got = ::fcntl(fd, setPipeSizeCommand, size);
  if (got >= 0) {
    Log(3, "Set daemon %s pipe buffer to %d", what, got);
  } else if (errno == EINVAL) {
    Log(3, "Kernel does not support setting pipe buffer size on %s", what);
  } else {
    Log(3, "Error setting daemon %s pipe buffer to %d: %s", what, size, ErrnoText(errno));
  }
}

// The pointers borrow from v, which must outlive the result; the trailing null ends the array as
// execve requires.
std::vector<char*> cStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// After fork: only async-signal-safe calls. Every source is first moved above the
// targets so that placing one never overwrites another still to be placed.
[[noreturn]] void execChild(const char* path, char* const* argv, char* const* envp, const ChildFds& fds, int errFd) {
  // The report descriptor is moved to 5 or above first, so placing targets 0 to 4 cannot overwrite
  // it.
  int report = ::fcntl(errFd, F_DUPFD_CLOEXEC, static_cast<int>(fds.size()));
  int moved[5];
  for (size_t i = 0; i < fds.size(); ++i) {
    moved[i] = fds[i] < 0 ? -1 : ::fcntl(fds[i], F_DUPFD_CLOEXEC, static_cast<int>(fds.size()));
  }
  int err = 0;
  for (size_t i = 0; i < fds.size() && err == 0; ++i) {
    // dup2 leaves the new descriptor without close-on-exec, so only targets 0 to 4 survive the
    // exec, while the moved copies and the report descriptor close.
    if (fds[i] >= 0 && (moved[i] < 0 || ::dup2(moved[i], static_cast<int>(i)) < 0)) err = errno;
  }
  if (report < 0) ::_exit(127);
  if (err == 0) {
    ::execve(path, argv, envp);
    err = errno;
  }
  ssize_t ignored = ::write(report, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

// Starts the copy; an exec failure is reported back through a close-on-exec pipe.
Result<pid_t> startCopy(const std::string& self, const ChildFds& fds, const std::vector<std::string>& env) {
  // argv and envp are built before fork because the child may make only async-signal-safe calls.
  std::vector<std::string> argvWords{self};
  auto argv = cStrings(argvWords);
  auto envp = cStrings(env);
  HX_ASSIGN_OR_RETURN(Pipe report, MakePipe());
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return NewSyscallError("fork", errno);
  if (pid == 0) execChild(self.c_str(), argv.data(), envp.data(), fds, report.write.get());
  // Closing the parent's write end leaves only the child's copy, which the exec closes. Without
  // this the read below would never see end of file.
  report.write.reset();
  int err = 0;
  FdReader reader(report.read.get(), "|0");
  Status got = ReadFull(reader, reinterpret_cast<char*>(&err), sizeof err);
  if (!got.ok()) return pid;  // end of file: the exec succeeded
  int status = 0;
  // Reaps the child, which has already failed and is exiting; the wait is retried when a signal
  // interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return NewFileError("fork/exec", self, err);
}

// Puts four spaces after each newline so every continuation line lines up under the log's first
// indent: "a\nb" becomes "a\n    b".
std::string indent(const std::string& s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    if (c == '\n') out += "    ";
  }
  return out;
}

void logProcessOutput(const Fd& pipe, const char* what) {
  if (!pipe.valid()) return;
  Error err;
  // Reads for at most collectionLimit; when an error occurs it is logged, and the returned text is
  // still trimmed and logged below.
  std::string text = ReadUntil(pipe.get(), "|0", std::chrono::steady_clock::now() + collectionLimit, err);
  if (err) Log(1, "Error retrieving daemon %s: %s", what, err.Text());
  text = TrimSpace(text);
  if (text.empty()) {
    Log(1, "Daemon process produced no %s", what);
  } else {
    Log(1, "Daemon process %s:\n    %s", what, indent(text));
  }
}

Status checkForEarlyDaemonExit(pid_t child, const Fd& daemonStdout, const Fd& daemonStderr) {
  // Gives a copy that fails at once time to exit before the non-blocking check.
  std::this_thread::sleep_for(earlyDaemonExitCheckDelay);
  int status = 0;
  pid_t got;
  while ((got = ::wait4(child, &status, wNOHANG, nullptr)) < 0 && errno == EINTR) {
  }
  if (got < 0) return Wrap(NewSyscallError("wait4", errno), "Error checking daemon process status");
  // A zero result from wNOHANG means the copy is still running, which counts as a successful
  // start.
  if (got != child || !(WIFEXITED(status) || WIFSIGNALED(status))) return {};
  logProcessOutput(daemonStdout, "stdout");
  logProcessOutput(daemonStderr, "stderr");
  if (WIFSIGNALED(status)) {
    return Errorf("Daemon process exited early with signal %s, exit code %d", SignalDescription(WTERMSIG(status)), -1);
  }
  return Errorf("Daemon process exited early with exit code %d", WEXITSTATUS(status));
}

Status writeJsonMsg(int fd, const DaemonCommand& cmd) {
  std::string frame = EncodeFrame(cmd);
  SigpipeIgnored quiet;
  return WriteAll(fd, "|1", frame, std::chrono::steady_clock::now() + daemonCommsTimeout);
}

struct CapturePipes {
  Pipe out, err;
  bool active = false;
};

Result<CapturePipes> makeCapturePipes() {
  CapturePipes c;
  // The inactive set gives the copy -1 for descriptors 1 and 2, so it keeps the launcher's own
  // stdout and stderr.
  if (logVerbosity >= captureThreshold) return c;
  auto out = MakePipe();
  if (!out.ok()) return Wrap(out.error(), "Error creating daemon stdout pipe");
  auto err = MakePipe();
  if (!err.ok()) return Wrap(err.error(), "Error creating daemon stderr pipe");
  c.out = std::move(*out);
  c.err = std::move(*err);
  c.active = true;
  trySetPipeBufferSize(c.out.read.get(), pipeBufferRequest, "stdout");
  trySetPipeBufferSize(c.err.read.get(), pipeBufferRequest, "stderr");
  return c;
}

}  // namespace

Status Daemonize(const std::string& executable, const std::vector<std::string>& args) {
  auto self = ExecutablePath();
  if (!self.ok()) return Wrap(self.error(), "Error identifying self");
  auto cmdPipe = MakePipe();
  if (!cmdPipe.ok()) return Wrap(cmdPipe.error(), "Error creating pipe");
  auto statPipe = MakePipe();
  if (!statPipe.ok()) return Wrap(statPipe.error(), "Error creating pipe");
  auto devNull = OpenDevNull(O_RDONLY);
  if (!devNull.ok()) return Wrap(devNull.error(), "Error starting daemon process");
  HX_ASSIGN_OR_RETURN(CapturePipes capture, makeCapturePipes());

  // Slot order is the copy's descriptor number: null input, captured stdout and stderr, the
  // command pipe's read end, the status pipe's write end.
  ChildFds fds{devNull->get(), capture.active ? capture.out.write.get() : -1,
               capture.active ? capture.err.write.get() : -1, cmdPipe->read.get(), statPipe->write.get()};
  Log(2, "Starting daemon process");
  auto pid = startCopy(*self, fds, withDaemonMarker(currentEnviron()));
  if (!pid.ok()) return Wrap(pid.error(), "Error starting daemon process");
  // From here the copy holds the only ends it needs; ours would hide its end of file.
  capture.out.write.reset();
  capture.err.write.reset();
  cmdPipe->read.reset();
  statPipe->write.reset();
  devNull->reset();

  Status sent = writeJsonMsg(cmdPipe->write.get(), DaemonCommand{executable, args});
  if (!sent.ok()) return Wrap(sent.error(), "Error writing commandline to daemon process");

  // The copy reports success by writing any four bytes before daemonCommsTimeout; end of file
  // means it closed descriptor 4 without doing so.
  FdReader status(statPipe->read.get(), "|0", std::chrono::steady_clock::now() + daemonCommsTimeout);
  char word[4];
  Status progress = ReadFull(status, word, sizeof word);
  if (progress.ok()) return {};
  // checkForEarlyDaemonExit can still return success when the copy has not exited after its delay.
  if (progress.error().Is(ErrEOF)) return checkForEarlyDaemonExit(*pid, capture.out.read, capture.err.read);
  return Wrap(progress.error(), "Error checking daemon process progress");
}

}  // namespace hx::common
