#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>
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
  PidfdHold program(std::stoi(text));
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

// Where pidfds are refused, a pid file that names a thread of the running program (anyone of the
// group can write one) leads to that program: the stop signals it, and never reports success while
// it runs, though the thread named ends at SIGTERM and the program ignores SIGTERM.
TEST(ThreadIdWithoutPidfds, StopLeadsToItsProgramAndNeverSucceedsWhileItRuns) {
  if (RunProcess({HX_NOPIDFD_PATH, "ENOSYS", "/bin/true"}).exitCode != 0) {
    GTEST_SKIP() << "no system-call filter can be installed here";
  }
  Installation inst;
  inst.LayOutLauncher("", "staff", ThreadedJava("thread"));
  std::string exe = inst.InstallAt("bin/halcyonixd");
  auto run = [&](const std::string& option) {
    return RunProcess({HX_NOPIDFD_PATH, "ENOSYS", exe, option}, {.timeoutSeconds = 120});
  };
  RunResult r = run("-b");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<int> javas;
  for (int i = 0; i < 500 && javas.empty(); ++i) {
    javas = inst.RunningJavas();
    if (javas.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(javas.size(), 1u);
  PidfdHold program(javas[0]);
  ASSERT_TRUE(program.valid());
  std::string thread = WaitForFile(inst.PidFile("halcyonixd"));
  ASSERT_NE(std::stoi(thread), javas[0]);

  r = run("-k");
  EXPECT_FALSE(r.timedOut);
  EXPECT_FALSE(r.exitCode == 0 && program.running()) << "stopped with success while it runs";
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(program.running());
}

#endif

}  // namespace
}  // namespace hx::test
