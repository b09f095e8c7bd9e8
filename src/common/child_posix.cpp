#include "common/child.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include "common/fd.h"

extern char** environ;

namespace hx::common {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// PATH look-up in the parent, so a missing program is an error rather than a child exit.
Result<std::string> lookPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* env = ::getenv("PATH");
  std::string path = env != nullptr ? env : "";
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
    start = end + 1;
  }
  return Errorf("exec: \"%s\": executable file not found in $PATH", name);
}

std::vector<char*> cArgs(const std::vector<std::string>& args) {
  std::vector<char*> out;
  for (const auto& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string readAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return out;
    }
  }
}

// The child's errno when its exec failed; 0 at end of file, which the exec's close brings.
int readStartError(int fd) {
  int err = 0;
  size_t got = 0;
  while (got < sizeof err) {
    ssize_t n = ::read(fd, reinterpret_cast<char*>(&err) + got, sizeof err - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    got += static_cast<size_t>(n);
  }
  return err;
}

// What the child does between the fork and the exec, all of it prepared before.
struct ChildSetup {
  const char* program;
  char* const* argv;
  int in, out, report;
  bool dropGroup;
  gid_t realGid;
};

// On Linux the child shares our memory until its exec (nothing to copy, and none of our pages to
// unshare afterwards): it makes only system calls, its own errno aside, and ends with _exit.
// Kept out of line, so that nothing of the caller's lives across the fork.
[[gnu::noinline]] pid_t startChild(const ChildSetup& c) {
#ifdef __linux__
  pid_t pid = ::vfork();
#else
  pid_t pid = ::fork();
#endif
  if (pid != 0) return pid;
  int err = 0;
#ifdef __linux__
  // The call itself, not the library's, which would ask every thread of ours to follow.
  if (c.dropGroup && ::syscall(SYS_setresgid, -1, c.realGid, -1) != 0) err = errno;
#else
  if (c.dropGroup && ::setegid(c.realGid) != 0) err = errno;
#endif
  if (err == 0) {
    ::dup2(c.in, 0);
    ::dup2(c.out, 1);
    ::dup2(c.out, 2);
    ::execve(c.program, c.argv, environ);
    err = errno;
  }
  ssize_t ignored = ::write(c.report, &err, sizeof err);
  (void)ignored;
  ::_exit(127);
}

}  // namespace

bool ChildResult::Success() const { return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0; }

Result<ChildResult> RunChild(const ChildOptions& opts) {
  HX_ASSIGN_OR_RETURN(std::string program, lookPath(opts.program));
  HX_ASSIGN_OR_RETURN(Fd devNullIn, OpenDevNull(O_RDONLY));
  HX_ASSIGN_OR_RETURN(Fd devNullOut, OpenDevNull(O_WRONLY));
  Pipe out;
  if (opts.captureOutput) {
    HX_ASSIGN_OR_RETURN(out, MakePipe());
  }
  int outFd = opts.captureOutput ? out.write.get() : devNullOut.get();
  auto argv = cArgs(opts.argv);
  // A failed exec is reported back through this close-on-exec pipe, so that it reads as a
  // failure to start rather than as an exit status of the child.
  HX_ASSIGN_OR_RETURN(Pipe report, MakePipe());
  // Everything the child needs is prepared before it starts (see startChild).
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = startChild({program.c_str(), argv.data(), devNullIn.get(), outFd, report.write.get(),
                          opts.dropEffectiveGroup, ::getgid()});
  if (pid < 0) return NewSyscallError("fork", errno);
  out.write.reset();
  report.write.reset();
  if (int err = readStartError(report.read.get()); err != 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return NewFileError("fork/exec", program, err);
  }
  ChildResult result;
  if (opts.captureOutput) result.output = readAll(out.read.get());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return NewSyscallError("wait", errno);
  }
  result.waitStatus = status;
  return result;
}

}  // namespace hx::common
