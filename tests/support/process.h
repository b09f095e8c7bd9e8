#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace hx::test {

struct RunOptions {
  std::string exe;                             // file to exec; default argv[0]
  std::map<std::string, std::string> setEnv;   // added to (or replacing in) the environment
  std::vector<std::string> unsetEnv;
  std::optional<std::vector<std::string>> env; // the whole environment instead of ours
  std::optional<std::string> stdinData;        // default: /dev/null
  std::string cwd;
  double timeoutSeconds = 60;
};

struct RunResult {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  bool timedOut = false;
  std::string out, err;
  int pid = 0;
};

// Runs a program to its end, capturing both streams; killed (SIGKILL) on timeout, when what
// WhereItWaits says of it is added to its standard error.
RunResult RunProcess(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Runs a background start of a program that ends at once until the start sees it end. A start
// looks for an early exit only in its first 100 ms, which the program can outlast on a busy
// machine; the start then reports success, and is tried again (up to ten times).
RunResult RunUntilEarlyExitSeen(const std::vector<std::string>& argv, const RunOptions& opts = {});

// Each thread of a process: its state, the kernel function it waits in and, where this
// process may read it, its kernel stack.
std::string WhereItWaits(int pid);

// The built executable.
std::string ExePath();

// A program (argv[0] is the file run) with all three streams on /dev/null, not waited for;
// killed (SIGKILL) and reaped when the guard goes out of scope.
class BackgroundChild {
 public:
  explicit BackgroundChild(std::vector<std::string> argv);
  ~BackgroundChild();
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;
  int pid() const { return pid_; }
  // Waits for the program to end and returns its wait status (-1 when it cannot be had).
  int Wait();

 private:
  int pid_ = -1;
};

#ifdef __linux__
// A process held by the test through a pidfd, so that nothing but it is ever signalled: SIGKILLed
// when the guard goes out of scope (its parent, init or the test, reaps it).
class PidfdHold {
 public:
  explicit PidfdHold(int pid);
  ~PidfdHold();
  PidfdHold(const PidfdHold&) = delete;
  PidfdHold& operator=(const PidfdHold&) = delete;
  bool valid() const { return fd_ >= 0; }
  // Until it has ended; a zombie has.
  bool running() const;

 private:
  int fd_;
};
#endif

}  // namespace hx::test
