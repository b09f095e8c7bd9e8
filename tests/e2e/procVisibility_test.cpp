// Where /proc cannot show what the launchers must judge (not mounted, hidden from the caller,
// owners this user namespace does not map) or a call denies a process that /proc shows, a run
// fails saying why: never "not running", never a second start, never a stop reported done.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/handoff.h"
#include "support/installation.h"
#include "support/process.h"

namespace hx::test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kUnshare = "/usr/bin/unshare";

// An installation of the service launcher, or of the set-group-id GUI launcher for `group`,
// with its program started in the background by root.
struct Started {
  Installation inst;
  std::string name;
  std::string exe;
  bool usable = true;  // false where the file system ignores the set-group-id bit
  int pid = 0;

  Started(const std::string& program, const std::string& group) : name(program) {
    if (program == "halcyonixgui") {
      inst.LayOutLauncher("X.app/Contents/Resources", group);
      exe = inst.path("X.app/Contents/MacOS/halcyonixgui");
      MakeDirs(inst.path("X.app/Contents/MacOS"));
      usable = InstallSetgidCopy(ExePath(), exe, getgrnam(group.c_str())->gr_gid);
      if (!usable) return;
    } else {
      inst.LayOutLauncher("", group);
      exe = inst.InstallAt("bin/" + program);
    }
    RunResult r = RunProcess({exe, "-b"});
    std::string text = r.exitCode == 0 ? WaitForFile(pidFile()) : "";
    pid = text.empty() ? 0 : std::stoi(text);
  }
  std::string pidFile() const { return inst.PidFile(name); }
  void setPidFileAside(bool aside) const {
    std::string away = pidFile() + ".aside";
    ASSERT_EQ(aside ? rename(pidFile().c_str(), away.c_str()) : rename(away.c_str(), pidFile().c_str()), 0);
  }
};

// A command line that runs argv in a mount namespace of its own after the shell command `setUp`.
std::vector<std::string> inMountNamespace(const std::string& setUp, std::vector<std::string> argv) {
  argv.insert(argv.begin(), {kUnshare, "-m", "/bin/sh", "-c", setUp + " && exec \"$0\" \"$@\""});
  return argv;
}

// -q, -k and -b through the pid file each fail with `want`, and the program runs on alone.
void expectEachFails(const Started& s, const std::function<RunResult(const std::string&)>& run,
                     const std::string& want, const std::string& name) {
  for (const char* option : {"-q", "-k", "-b"}) {
    RunResult r = run(option);
    EXPECT_EQ(r.exitCode, 2) << name << " " << option << ": " << r.out;
    EXPECT_EQ(r.out, "") << name << " " << option;
    EXPECT_EQ(r.err, want) << name << " " << option;
  }
  EXPECT_EQ(s.inst.RunningJavas(), std::vector<int>{s.pid}) << name;
}

// A rescue shell or a chroot without /proc: an empty folder shows no process.
TEST(ProcVisibilityTest, LauncherWithoutProcJudgesNothing) {
  Started s("halcyonixd", "staff");
  ASSERT_GT(s.pid, 0);
  const std::string setUp = "umount -l /proc";
  RunResult probe = RunProcess(inMountNamespace(setUp, {s.exe, "-h"}));
  if (probe.exitCode != 0) GTEST_SKIP() << "cannot run without /proc here (the sanitizers need it): " << probe.err;
  auto run = [&](const std::string& option) { return RunProcess(inMountNamespace(setUp, {s.exe, option})); };
  const std::string p = std::to_string(s.pid);
  expectEachFails(s, run, "Unable to look at process " + p + ": /proc is not a proc file system\n", "pid file");
  s.setPidFileAside(true);
  RunResult r = run("-q");
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_EQ(r.err, "Unable to read the process table: /proc is not a proc file system\n");
  s.setPidFileAside(false);
}

// /proc mounted with hidepid shows a member of the group nothing of the GUI that root started.
TEST(ProcVisibilityTest, MemberUnderHidepidGetsTheReasonNotAnAnswer) {
  // nobody's primary group is the installation's group here.
  Started s("halcyonixgui", "nogroup");
  if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
  ASSERT_GT(s.pid, 0);
  const std::string p = std::to_string(s.pid);
  struct {
    const char* mode;
    std::string wantFile;  // through the pid file
    std::string wantScan;  // with the pid file set aside
  } cases[] = {
      {"hidepid=1", "Unable to look at process " + p + ": open /proc/" + p + ": operation not permitted\n",
       "Unable to look at process "},
      {"hidepid=2", "Unable to look at process " + p + ": /proc does not show it, though it exists\n",
       "Unable to read the process table: /proc hides other users' processes\n"},
  };
  for (const auto& c : cases) {
    const std::string setUp = std::string("mount -t proc -o ") + c.mode + " proc /proc";
    RunResult probe = RunProcess(inMountNamespace(setUp, {"/bin/true"}));
    if (probe.exitCode != 0) GTEST_SKIP() << "cannot mount /proc with " << c.mode << " here: " << probe.err;
    auto run = [&](const std::string& option) { return RunProcess(inMountNamespace(setUp, AsNobody({s.exe, option}))); };
    expectEachFails(s, run, c.wantFile, c.mode);
    s.setPidFileAside(true);
    RunResult r = run("-q");
    EXPECT_EQ(r.exitCode, 2) << c.mode << ": " << r.out;
    EXPECT_THAT(r.err, StartsWith(c.wantScan)) << c.mode;
    s.setPidFileAside(false);
  }
}

// A user who is root only in a user namespace of their own sees root's service as a process of
// an owner that namespace does not map.
TEST(ProcVisibilityTest, OwnerOutsideTheUserNamespaceIsNotJudged) {
  Started s("halcyonixd", "staff");
  ASSERT_GT(s.pid, 0);
  RunResult probe = RunProcess(AsNobody({kUnshare, "-U", "-r", "/bin/true"}));
  if (probe.exitCode != 0) GTEST_SKIP() << "no user namespace can be made here: " << probe.err;
  auto run = [&](const std::string& option) { return RunProcess(AsNobody({kUnshare, "-U", "-r", s.exe, option})); };
  // Readable by the user, the pid file names the service; otherwise the scan has to.
  ASSERT_EQ(chmod(s.pidFile().c_str(), 0644), 0);
  const std::string want = "Unable to look at process " + std::to_string(s.pid) +
                           ": its owner is not mapped in this user namespace\n";
  for (const char* option : {"-q", "-k"}) {
    RunResult r = run(option);
    EXPECT_EQ(r.exitCode, 2) << option << ": " << r.out;
    EXPECT_EQ(r.err, want) << option;
  }
  // A start stops sooner: "/" shows an owner it cannot judge either, so no lock there is trusted.
  RunResult b = run("-b");
  EXPECT_EQ(b.exitCode, 2) << b.out;
  EXPECT_EQ(b.err, "Unable to lock '" + s.inst.path("run") +
                       "/halcyonixd.lock' (not using /: it is owned by user 65534, not root)\n");
  EXPECT_EQ(s.inst.RunningJavas(), std::vector<int>{s.pid});
  s.setPidFileAside(true);
  RunResult r = run("-q");
  EXPECT_EQ(r.exitCode, 2) << r.out;
  EXPECT_THAT(r.err, HasSubstr(": its owner is not mapped in this user namespace\n"));
  s.setPidFileAside(false);
}

#ifdef HX_NOPIDFD_PATH
// A system-call filter that says "no such process" of every process, to kill() too, does not
// pass for the end of the service: the stop fails at once, saying why.
TEST(ProcVisibilityTest, StopDeniedAsGoneFailsAtOnce) {
  if (RunProcess({HX_NOPIDFD_PATH, "--with-kill", "ESRCH", "/bin/true"}).exitCode != 0) {
    GTEST_SKIP() << "no system-call filter can be installed here";
  }
  Started s("halcyonixd", "staff");
  ASSERT_GT(s.pid, 0);
  RunResult r = RunProcess({HX_NOPIDFD_PATH, "--with-kill", "ESRCH", s.exe, "-k"}, {.timeoutSeconds = 30});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, "Unable to kill process " + std::to_string(s.pid) +
                       " with SIGTERM: the system answers \"no such process\" while /proc shows it running\n");
  EXPECT_EQ(s.inst.RunningJavas(), std::vector<int>{s.pid});
}

// An owner told by a pidfd counts only where the answer was filled in: one that a filter answers
// with success and leaves as handed over does not turn the service away from the scan.
TEST(ProcVisibilityTest, UnfilledPidfdAnswerLeavesTheOwnerToProc) {
  if (RunProcess({HX_NOPIDFD_PATH, "--unfilled-info", "/bin/true"}).exitCode != 0) {
    GTEST_SKIP() << "no system-call filter can be installed here";
  }
  Started s("halcyonixd", "staff");
  ASSERT_GT(s.pid, 0);
  s.setPidFileAside(true);
  RunResult r = RunProcess({HX_NOPIDFD_PATH, "--unfilled-info", s.exe, "-q"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "halcyonixd is running as process " + std::to_string(s.pid) + "\n");
  s.setPidFileAside(false);
}
#endif

}  // namespace
}  // namespace hx::test
