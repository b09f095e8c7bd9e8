#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "support/handoff.h"
#include "support/installation.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace hx::test {
namespace {

#ifdef HX_NOPIDFD_PATH

// The stand-in java, but on SIGTERM it goes on as another program that ignores SIGTERM too, after
// leaving a mark beside its pid file.
std::string stubbornJava() {
  std::string java = kStandInJava;
  const std::string trap = "trap 'exit 0' TERM";
  java.replace(java.find(trap), trap.size(),
               "trap 'trap \"\" TERM; : > \"$pidfile.term\"; exec /bin/sleep 600' TERM");
  return java;
}

// Held by this test through a pidfd, so that nothing but the program started is ever signalled.
class HeldProcess {
 public:
  explicit HeldProcess(int pid) : fd_(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))) {}
  ~HeldProcess() {
    if (fd_ < 0) return;
    syscall(SYS_pidfd_send_signal, fd_, SIGKILL, nullptr, 0);
    close(fd_);
  }
  bool valid() const { return fd_ >= 0; }
  // Until it has ended; a zombie has.
  bool running() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

 private:
  int fd_;
};

class StopWithoutPidfds : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Refusals, StopWithoutPidfds, testing::Values("ENOSYS", "EPERM"),
                         [](const auto& info) { return std::string(info.param); });

// Where pidfds are refused, a program that ignores SIGTERM and takes another program's arguments is
// still the one held: SIGKILL ends it at the end of the 60 s wait, and the stop never reports
// success while it runs. Then nothing is found running.
TEST_P(StopWithoutPidfds, ProgramThatIgnoresSigtermAndChangesItsArgumentsIsKilled) {
  const std::string refusal = GetParam();
  if (RunProcess({HX_NOPIDFD_PATH, refusal, "/bin/true"}).exitCode != 0) {
    GTEST_SKIP() << "no system-call filter can be installed here";
  }
  Installation inst;
  inst.LayOutLauncher("", "staff", stubbornJava());
  std::string exe = inst.InstallAt("bin/halcyonixd");
  std::string pidFile = inst.PidFile("halcyonixd");
  auto run = [&](const std::string& option) {
    return RunProcess({HX_NOPIDFD_PATH, refusal, exe, option}, {.timeoutSeconds = 120});
  };

  RunResult r = run("-b");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string text = WaitForFile(pidFile);
  ASSERT_FALSE(text.empty());
  HeldProcess program(std::stoi(text));
  ASSERT_TRUE(program.valid());

  r = run("-k");
  struct stat st;
  EXPECT_EQ(stat((pidFile + ".term").c_str(), &st), 0) << "it never changed its arguments";
  EXPECT_FALSE(r.timedOut);
  EXPECT_FALSE(r.exitCode == 0 && program.running()) << "stopped with success while it runs";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(program.running());

  r = run("-q");
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_EQ(r.out, "halcyonixd is not running\n");
}

#endif

}  // namespace
}  // namespace hx::test
