/*
 * Starts test programs as child processes and reports on them. RunProcess forks, puts standard
 * input on a pipe or /dev/null and both output streams on pipes, and execs with an environment
 * built from the options. It then polls the two pipes until both close or a deadline passes, and
 * reaps the child. BackgroundChild and PidfdHold are guards that SIGKILL their process when they
 * go out of scope. WhereItWaits reads /proc to show where each thread is blocked, and RunProcess
 * appends that to standard error on timeout.
 */
#include "support/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace hx::test {

// The path is the HX_EXE_PATH macro given when the tests are built.
std::string ExePath() { return HX_EXE_PATH; }

RunResult RunUntilEarlyExitSeen(const std::vector<std::string>& argv, const RunOptions& opts) {
  RunResult r;
  // Returns the last result: a nonzero exit, or a signal (exitCode -1), ends the loop at once, and
  // ten successes in a row return the tenth.
  for (int attempt = 0; attempt < 10; ++attempt) {
    r = RunProcess(argv, opts);
    if (r.exitCode != 0) break;
  }
  return r;
}

namespace {

// The base is opts.env or a copy of this process's environ. unsetEnv names are removed, and each
// setEnv key is removed and then appended. Example: env {"A=0", "AB=2"} with setEnv {A: 1} drops
// only "A=0", because the match is on "A=", and ends as {"AB=2", "A=1"}.
std::vector<std::string> buildEnv(const RunOptions& opts) {
  std::vector<std::string> env;
  if (opts.env) {
    env = *opts.env;
  } else {
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  }
  auto drop = [&](const std::string& name) {
    std::erase_if(env, [&](const std::string& kv) { return kv.compare(0, name.size() + 1, name + "=") == 0; });
  };
  for (const auto& name : opts.unsetEnv) drop(name);
  for (const auto& [k, v] : opts.setEnv) {
    drop(k);
    env.push_back(k + "=" + v);
  }
  return env;
}

std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The pointers point into v's strings, so v must outlive the result and must not change size. The
// trailing nullptr is the terminator that execv and execve need.
std::vector<char*> cstrs(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

// If fork fails, pid_ stays -1, so Wait returns -1 and the destructor does nothing.
BackgroundChild::BackgroundChild(std::vector<std::string> argv) {
  auto cargv = cstrs(argv);
  pid_ = fork();
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // execv does no PATH search, so argv[0] must be a path. On failure the child leaves through
    // _exit(127) without running the test's exit handlers.
    execv(cargv[0], cargv.data());
    _exit(127);
  }
}

int BackgroundChild::Wait() {
  int status = -1;
  // pid_ is reset only after a successful reap, so the destructor never signals a pid that may
  // already belong to another process.
  if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
  pid_ = -1;
  return status;
}

BackgroundChild::~BackgroundChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::string WhereItWaits(int pid) {
  std::string out;
  std::string base = "/proc/" + std::to_string(pid);
  DIR* tasks = opendir((base + "/task").c_str());
  if (tasks == nullptr) return base + ": gone\n";
  while (dirent* e = readdir(tasks)) {
    if (e->d_name[0] == '.') continue;
    std::string task = base + "/task/" + e->d_name;
    std::string stat = firstLine(task + "/stat");
    // The command name in stat is in parentheses and may itself hold ')' or spaces, so the state
    // letter is taken two bytes after the last ')'. In "12 (a) b) S 1", that gives 'S'.
    size_t close = stat.rfind(')');
    out += "  thread " + std::string(e->d_name) + ": state " +
           (close == std::string::npos ? std::string("?") : stat.substr(close + 2, 1)) + ", in " +
           firstLine(task + "/wchan") + "\n";
    // A stack file this process may not read adds no lines.
    std::ifstream stack(task + "/stack");
    for (std::string line; std::getline(stack, line);) out += "    " + line + "\n";
  }
  closedir(tasks);
  return out;
}

RunResult RunProcess(const std::vector<std::string>& argvIn, const RunOptions& opts) {
  RunResult res;
  std::vector<std::string> argv = argvIn;
  std::vector<std::string> env = buildEnv(opts);
  // opts.exe lets argv[0] differ from the file that is actually run.
  std::string exe = opts.exe.empty() ? argv.at(0) : opts.exe;
  int inPipe[2], outPipe[2], errPipe[2];
  // With O_CLOEXEC the pipe ends close in the child on exec; only the dup2 copies on 0, 1 and 2,
  // which are not close-on-exec, survive.
  if (pipe2(inPipe, O_CLOEXEC) != 0 || pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
    res.err = "pipe failed";
    return res;
  }
  auto cargv = cstrs(argv);
  auto cenv = cstrs(env);
  pid_t pid = fork();
  if (pid == 0) {
    if (opts.stdinData) {
      dup2(inPipe[0], 0);
    } else {
      int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      dup2(fd, 0);
    }
    dup2(outPipe[1], 1);
    dup2(errPipe[1], 2);
    // 126 means the working folder could not be entered and 127 means exec failed; the program's
    // own exit codes can look the same.
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) _exit(126);
    // SIGPIPE is reset because the parent sets it to SIG_IGN below, and an ignored signal stays
    // ignored across exec.
    signal(SIGPIPE, SIG_DFL);
    execve(exe.c_str(), cargv.data(), cenv.data());
    _exit(127);
  }
  res.pid = pid;
  // The parent closes the child's pipe ends so that a read returns EOF once every holder of the
  // write ends has closed them.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (opts.stdinData) {
    // Small inputs only: written in one go before reading.
    signal(SIGPIPE, SIG_IGN);
    size_t off = 0;
    const std::string& data = *opts.stdinData;
    while (off < data.size()) {
      ssize_t n = write(inPipe[1], data.data() + off, data.size() - off);
      // Any write error stops writing, and the rest of the input is dropped.
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
  }
  // Closing the write end gives the child EOF on its standard input.
  close(inPipe[1]);
  // Fractions of a second are kept: a timeoutSeconds of 0.5 gives a deadline 500 ms from now.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(opts.timeoutSeconds * 1000));
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // The report is taken before the kill, while /proc still shows the threads. After break, the
    // loop below closes the pipes that are still open and waitpid reaps the killed child.
    if (left <= 0) {
      res.timedOut = true;
      char limit[32];
      std::snprintf(limit, sizeof limit, "%g", opts.timeoutSeconds);
      res.err += "\n[test] no end after " + std::string(limit) + " s; where it waited:\n" + WhereItWaits(pid);
      kill(pid, SIGKILL);
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      // poll ignores a negative fd, and a stream already closed is skipped. At EOF, revents holds
      // POLLHUP and read returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[4096];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (i == 0 ? res.out : res.err).append(buf, static_cast<size_t>(r));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  // A background child may keep our pipes open; its exit is what we wait for.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // On a signal, exitCode stays -1 and signal is set; a timed-out child reports signal 9.
  if (WIFEXITED(status)) {
    res.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    res.signal = WTERMSIG(status);
  }
  return res;
}

#ifdef __linux__
// If pidfd_open fails, fd_ is -1 and valid() is false.
PidfdHold::PidfdHold(int pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}

PidfdHold::~PidfdHold() {
  if (fd_ < 0) return;
  syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
  close(fd_);
}

bool PidfdHold::running() const {
  pollfd p{fd_, POLLIN, 0};
  // A pidfd becomes readable when its process ends, so a zero-timeout poll that finds nothing
  // ready means it still runs.
  return poll(&p, 1, 0) == 0;
}
#endif

}  // namespace hx::test
