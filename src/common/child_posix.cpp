#include "common/child.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
  // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = ::fork();
  if (pid < 0) return NewSyscallError("fork", errno);
  if (pid == 0) {
    int err = 0;
    if (opts.dropEffectiveGroup && ::setegid(::getgid()) != 0) err = errno;
    if (err == 0) {
      ::dup2(devNullIn.get(), 0);
      ::dup2(outFd, 1);
      ::dup2(outFd, 2);
      ::execve(program.c_str(), argv.data(), environ);
      err = errno;
    }
    ssize_t ignored = ::write(report.write.get(), &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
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
