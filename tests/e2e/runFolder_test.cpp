// The start lock and the run folder against other local users: what they place or hold in the
// run folder, or on the way to it, neither holds a start up nor leads root's changes.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/handoff.h"
#include "support/installation.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace hx::test {
namespace {

using ::testing::HasSubstr;

unsigned staffGid() { return getgrnam("staff")->gr_gid; }

struct Launcher {
  std::string name;
  std::string exeRel;
  std::string installRel;
};
void PrintTo(const Launcher& l, std::ostream* os) { *os << l.name; }
const Launcher kService{"halcyonixd", "bin/halcyonixd", ""};
const Launcher kGui{"halcyonixgui", "X.app/Contents/MacOS/halcyonixgui", "X.app/Contents/Resources"};

// An installation of the launcher for the group staff; the GUI as a set-group-id copy.
struct LauncherInstall {
  Installation inst;
  std::string exe;
  std::string runDir;
  bool usable = true;

  explicit LauncherInstall(const Launcher& l, const std::map<std::string, std::string>& extra = {}) {
    inst.LayOutLauncher(l.installRel, "staff", kStandInJava, extra);
    exe = inst.path(l.exeRel);
    runDir = inst.path("run");
    if (l.name == kGui.name) {
      MakeDirs(inst.path("X.app/Contents/MacOS"));
      usable = InstallSetgidCopy(ExePath(), exe, staffGid());
    } else {
      inst.InstallAt(l.exeRel);
    }
  }
  RunResult run(std::vector<std::string> words) const {
    words.insert(words.begin(), exe);
    return RunProcess(words);
  }
};

// Whether some process holds a flock on the path, asked without waiting.
bool isLocked(const std::string& path) {
  return RunProcess({"/usr/bin/flock", "-n", "-E", "99", path, "true"}).exitCode == 99;
}

class StartLockTest : public testing::TestWithParam<Launcher> {};
INSTANTIATE_TEST_SUITE_P(Launchers, StartLockTest, testing::Values(kService, kGui),
                         [](const auto& info) { return info.param.name; });

// Anyone may open the run folder (0775) and flock it; no one outside the group can open the
// start lock. Four starts beside such a holder: one starts, the others say why they do not.
TEST_P(StartLockTest, OutsiderHoldsNoStartUp) {
  LauncherInstall s(GetParam());
  if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
  ASSERT_EQ(s.run({"-q"}).exitCode, 7);  // makes the run folder
  BackgroundChild folderHolder(AsNobody({"/usr/bin/flock", s.runDir, "/bin/sleep", "100"}));
  for (int i = 0; i < 500 && !isLocked(s.runDir); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(isLocked(s.runDir));

  constexpr int kStarts = 4;
  std::vector<RunResult> results(kStarts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStarts; ++i) threads.emplace_back([&, i] { results[i] = s.run({"-b"}); });
  for (auto& t : threads) t.join();
  std::vector<int> javas = s.inst.RunningJavas();
  ASSERT_EQ(javas.size(), 1u);
  int started = 0;
  for (const auto& r : results) {
    if (r.exitCode == 0) {
      ++started;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.exitCode, 6);
      EXPECT_EQ(r.err, GetParam().name + " is already running as process " + std::to_string(javas[0]) + "\n");
    }
  }
  EXPECT_EQ(started, 1);

  std::string lock = s.runDir + "/" + GetParam().name + ".lock";
  struct stat st;
  ASSERT_EQ(lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, GetParam().name == kService.name ? 0600u : 0660u);
  RunResult outsider = RunProcess(AsNobody({"/usr/bin/flock", "-n", "-E", "99", lock, "true"}));
  EXPECT_NE(outsider.exitCode, 0);
  EXPECT_NE(outsider.exitCode, 99);
  EXPECT_THAT(outsider.err, HasSubstr("Permission denied"));
}

// A start that cannot have the lock within its wait starts nothing and says why; so does one that
// finds in the lock's place something that others could hold.
TEST(StartLockTest, StartWithoutTheLockStartsNothing) {
  LauncherInstall s(kService);
  ASSERT_EQ(s.run({"-q"}).exitCode, 7);
  std::string lock = s.runDir + "/halcyonixd.lock";

  WriteFile(s.inst.path("elsewhere"), "", 0600);
  ASSERT_EQ(symlink(s.inst.path("elsewhere").c_str(), lock.c_str()), 0);
  RunResult r = s.run({"-b"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "Unable to lock '" + lock + "' (" + lock + " is a symbolic link)\n");
  EXPECT_TRUE(s.inst.RunningJavas().empty());
  ASSERT_EQ(unlink(lock.c_str()), 0);

  // Another start holds it past the wait, which is longer than any hand-off.
  WriteFile(lock, "", 0600);
  BackgroundChild holder({"/usr/bin/flock", lock, "/bin/sleep", "100"});
  for (int i = 0; i < 500 && !isLocked(lock); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(isLocked(lock));
  r = s.run({"-b", "-v"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_THAT(r.out, HasSubstr("[1] Waiting for the lock on " + lock + "\n"));
  EXPECT_EQ(r.err, "Unable to lock '" + lock + "' (another process has held it for 35 seconds)\n");
  EXPECT_TRUE(s.inst.RunningJavas().empty());
}

// run.dir lies in a sticky folder that anyone may write, where nobody has put a link to a folder of
// root's: a query (each launcher run prepares the run folder) leaves that folder as it was, and
// makes no folder inside it for a run folder further down.
TEST(RunFolderTest, LinkOfAnotherUserLeadsNoChange) {
  TempDir tmp;
  std::string sticky = tmp / "sticky", victim = tmp / "victim";
  MakeDirs(sticky, 01777);
  MakeDirs(victim, 0700);
  RunResult ln = RunProcess(AsNobody({"/bin/ln", "-s", victim, sticky + "/run"}));
  ASSERT_EQ(ln.exitCode, 0) << ln.err;
  struct {
    std::string runDir;
    std::string line;  // the level-3 line that says why
  } cases[] = {
      {sticky + "/run", "[3] Unable to set run directory '" + sticky + "/run' group to 'staff': " + sticky +
                            "/run is a symbolic link\n"},
      {sticky + "/run/sub/run", "[3] Unable to set run directory '" + sticky +
                                    "/run/sub/run' group to 'staff': not following symbolic link " + sticky +
                                    "/run: it is owned by user 65534\n"},
  };
  for (const auto& c : cases) {
    LauncherInstall s(kService, {{"run.dir", c.runDir}});
    RunResult r = s.run({"-q", "-vvv"});
    EXPECT_EQ(r.exitCode, 7) << c.runDir << r.err;
    EXPECT_THAT(r.out, HasSubstr(c.line)) << c.runDir;
    struct stat st;
    ASSERT_EQ(stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.runDir;
    EXPECT_EQ(st.st_gid, 0u) << c.runDir;
    EXPECT_FALSE(access((victim + "/sub").c_str(), F_OK) == 0) << c.runDir;
    // Nor does a start go on through the link: the lock is not taken there.
    r = s.run({"-b"});
    EXPECT_EQ(r.exitCode, 2) << c.runDir;
    EXPECT_TRUE(s.inst.RunningJavas().empty());
  }
}

// run.dir lies in a folder of nobody's. A folder nobody moves in as the run folder is left as it
// is, and no start trusts a lock there: nobody could move the run folder away with the lock and
// the pid file in it, and a second start would find neither.
TEST(RunFolderTest, FolderOfAnotherUserOnTheWayIsNotUsed) {
  TempDir tmp;
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  std::string p = tmp / "p";
  MakeDirs(p, 0755);
  ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
  LauncherInstall s(kService, {{"run.dir", p + "/run"}});
  const std::string reason = "not using " + p + ": it is owned by user 65534, not root";
  const std::string lock = p + "/run/halcyonixd.lock";

  RunResult moved = RunProcess(AsNobody({"/bin/sh", "-c",
                                         "mkdir -m 700 \"$0/keep\" && echo secret > \"$0/keep/s\" && "
                                         "chmod 644 \"$0/keep/s\" && mv \"$0/keep\" \"$0/run\"",
                                         p}));
  ASSERT_EQ(moved.exitCode, 0) << moved.err;
  RunResult r = s.run({"-q", "-vvv"});
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_THAT(
      r.out, HasSubstr("[3] Unable to set run directory '" + p + "/run' group to 'staff': " + reason + "\n"));
  struct stat st;
  ASSERT_EQ(stat((p + "/run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);

  // Root's own run folder there serves no start either, before or after nobody moves it away.
  ASSERT_EQ(RunProcess(AsNobody({"/bin/rm", "-r", p + "/run"})).exitCode, 0);
  MakeDirs(p + "/run", 0775);
  ASSERT_EQ(chown((p + "/run").c_str(), 0, staffGid()), 0);
  auto expectNoStart = [&](const std::string& when) {
    RunResult b = s.run({"-b"});
    EXPECT_EQ(b.exitCode, 2) << when;
    EXPECT_EQ(b.err, "Unable to lock '" + lock + "' (" + reason + ")\n") << when;
    EXPECT_TRUE(s.inst.RunningJavas().empty()) << when;
  };
  expectNoStart("root's run folder");
  ASSERT_EQ(RunProcess(AsNobody({"/bin/mv", p + "/run", p + "/old"})).exitCode, 0);
  expectNoStart("moved away");
}

}  // namespace
}  // namespace hx::test
