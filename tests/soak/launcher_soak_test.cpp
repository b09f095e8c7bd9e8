#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <optional>

#include "support/handoff.h"
#include "support/installation.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace hx::test {
namespace {

using Clock = std::chrono::steady_clock;

// A java look-alike that is not ours: it runs from a folder ending in bin/java, so the
// monitor's first test passes, and writes every catchable signal it gets into a log.
class Bystander {
 public:
  Bystander(const std::string& dir, const std::vector<std::string>& args) : log_(dir + "/signals") {
    std::string java = dir + "/bin/java";
    MakeDirs(dir + "/bin");
    std::string script = "#!/bin/sh\nfor s in HUP INT QUIT USR1 USR2 ALRM TERM CONT; do\n  trap \"echo $s >> '" +
                         log_ + "'\" $s\ndone\necho ready > '" + dir + "/ready'\nwhile :; do sleep 0.1; done\n";
    WriteFile(java, script, 0755);
    std::vector<std::string> argv{java};
    argv.insert(argv.end(), args.begin(), args.end());
    child_.emplace(argv);
    ready_ = child_->pid() > 0 && !WaitForFile(dir + "/ready", 20).empty();
  }

  int pid() const { return child_->pid(); }
  bool ready() const { return ready_; }
  // True while it has not ended, by a signal or otherwise.
  bool alive() const { return waitpid(pid(), nullptr, WNOHANG) == 0; }
  std::string signals() const {
    struct stat st;
    return stat(log_.c_str(), &st) == 0 ? ReadFile(log_) : std::string();
  }

 private:
  std::string log_;
  std::optional<BackgroundChild> child_;
  bool ready_ = false;
};

// Runs the launcher with output on a pipe and notes when the stop's first diagnostic line
// arrives, so the stop is timed apart from the process start.
struct TimedStop {
  int exitCode = -1;
  std::string out;
  double total = 0;  // from start to exit
  double stop = -1;  // from the signalling line to exit; -1 when that line never came
};

TimedStop runTimedStop(const std::string& exe) {
  TimedStop result;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return result;
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    execl(exe.c_str(), exe.c_str(), "-k", "-v", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  Clock::time_point signalled{};
  bool seen = false;
  const std::string mark = "Killing process ";
  char buf[4096];
  for (;;) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 90 * 1000) <= 0) break;  // the launcher gives up by itself after 60 s
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
    if (!seen && result.out.find(mark) != std::string::npos) {
      seen = true;
      signalled = Clock::now();
    }
  }
  close(fds[0]);
  kill(pid, SIGKILL);  // harmless once it has ended; bounds a hung run
  int status = 0;
  waitpid(pid, &status, 0);
  Clock::time_point end = Clock::now();
  result.total = std::chrono::duration<double>(end - start).count();
  if (seen) result.stop = std::chrono::duration<double>(end - signalled).count();
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

std::vector<int> without(std::vector<int> pids, const std::vector<int>& drop) {
  pids.erase(std::remove_if(pids.begin(), pids.end(),
                            [&](int p) { return std::find(drop.begin(), drop.end(), p) != drop.end(); }),
             pids.end());
  return pids;
}

// Background starts and stops of the service launcher in quick succession, beside two
// java programs that only look like ours. Every stop must end our program, and only ours.
// Nothing here is timed: how soon a stop returns depends on the machine and is measured in
// bench/; the slowest stop is only recorded.
TEST(LauncherSoak, StartStopCyclesLeaveNothingBehindAndNoBystanderSignalled) {
  constexpr int kCycles = 50;

  Installation inst;
  inst.LayOutLauncher("", "staff");
  std::string exe = inst.InstallAt("bin/halcyonixd");
  std::string pidFile = inst.PidFile("halcyonixd");

  // One without the pid-file property, one whose property names the other launcher's file
  // in the same folder.
  TempDir others;
  Bystander plain(others / "plain", {"-Xmx64m", "-classpath", "lib/app.jar", "com.example.Main"});
  Bystander sibling(others / "sibling", {"-Dcom.corvane.pidFile=" + inst.PidFile("halcyonixgui"), "-classpath",
                                         "lib/app.jar", "com.example.Main"});
  ASSERT_TRUE(plain.ready() && sibling.ready());
  const std::vector<int> bystanders{plain.pid(), sibling.pid()};

  unsigned seed = std::random_device{}();
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pause(0, 150);  // milliseconds
  auto nap = [&] { std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng))); };

  double slowestStop = 0, slowestRun = 0;
  for (int i = 0; i < kCycles; ++i) {
    SCOPED_TRACE("cycle " + std::to_string(i) + ", seed " + std::to_string(seed));
    RunResult started = RunProcess({exe, "-b"});
    ASSERT_EQ(started.exitCode, 0) << started.out << started.err;
    nap();

    TimedStop stopped = runTimedStop(exe);
    ASSERT_EQ(stopped.exitCode, 0) << stopped.out;
    ASSERT_GE(stopped.stop, 0) << "no stop was signalled: " << stopped.out;
    slowestStop = std::max(slowestStop, stopped.stop);
    slowestRun = std::max(slowestRun, stopped.total);

    ASSERT_EQ(without(inst.RunningJavas(), bystanders), std::vector<int>{});
    nap();
  }
  RecordProperty("slowest_stop_ms", static_cast<int>(slowestStop * 1000));
  RecordProperty("slowest_stop_run_ms", static_cast<int>(slowestRun * 1000));

  RunResult query = RunProcess({exe, "-q"});
  EXPECT_EQ(query.exitCode, 7) << query.out << query.err;

  // A signal caught during the bystander's nap is logged when the nap ends.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const Bystander* b : {&plain, &sibling}) {
    EXPECT_TRUE(b->alive()) << b->pid();
    EXPECT_EQ(b->signals(), "") << b->pid();
  }
}

}  // namespace
}  // namespace hx::test
