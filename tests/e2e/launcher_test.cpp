#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/handoff.h"
#include "support/installation.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace hx::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

unsigned gidOf(const char* group) { return getgrnam(group)->gr_gid; }

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// One of the twins, laid out as it is installed: the service in INSTALL/bin, the GUI in an
// application bundle whose Resources folder is the installation.
struct Twin {
  std::string name;
  std::string exeRel;
  std::string installRel;
  std::string subject;
  std::string umask;
};
void PrintTo(const Twin& t, std::ostream* os) { *os << t.name; }
const Twin kService{"halcyonixd", "bin/halcyonixd", "", "service", "0027"};
const Twin kGui{"halcyonixgui", "X.app/Contents/MacOS/halcyonixgui", "X.app/Contents/Resources", "GUI", "0007"};

// An installation of one twin for `group`. The GUI is a set-group-id copy, as shipped; it is
// skipped by the caller when the file system ignores the bit.
struct LauncherSetup {
  Installation inst;
  Twin twin;
  std::string exe;
  bool usable = true;

  LauncherSetup(const Twin& t, const std::string& group = "staff", const std::string& java = kStandInJava,
        const std::map<std::string, std::string>& extra = {})
      : twin(t) {
    inst.LayOutLauncher(t.installRel, group, java, extra);
    exe = inst.path(t.exeRel);
    if (t.name == kGui.name) {
      MakeDirs(inst.path("X.app/Contents/MacOS"));
      usable = InstallSetgidCopy(ExePath(), exe, gidOf(group.c_str()));
    } else {
      inst.InstallAt(t.exeRel);
    }
  }
  std::string installDir() const { return twin.installRel.empty() ? inst.root() : inst.path(twin.installRel); }
  std::string java() const { return installDir() + "/qxjre/jre/bin/java"; }
  std::string pidFile() const { return inst.PidFile(twin.name); }
  RunResult run(std::vector<std::string> words, const RunOptions& opts = {}) const {
    words.insert(words.begin(), exe);
    return RunProcess(words, opts);
  }
  // Waits for the stand-in's pid file; 0 when none appears.
  int startedPid() const {
    std::string text = WaitForFile(pidFile());
    return text.empty() ? 0 : std::stoi(text);
  }
  // Waits until the pid file is a regular file naming another process than `stale`; 0 when
  // none does. Never opens anything but a regular file.
  int startedPidOtherThan(int stale) const {
    for (int i = 0; i < 1000; ++i) {
      struct stat st;
      if (stat(pidFile().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        std::string text = ReadFile(pidFile());
        if (!text.empty() && std::atoi(text.c_str()) != stale) return std::atoi(text.c_str());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
};

class TwinTest : public testing::TestWithParam<Twin> {};
INSTANTIATE_TEST_SUITE_P(Launchers, TwinTest, testing::Values(kService, kGui),
                         [](const auto& info) { return info.param.name; });

TEST_P(TwinTest, QueryStartStopCycleInTheBackground) {
  LauncherSetup s(GetParam());
  if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
  const std::string& name = s.twin.name;

  RunResult r = s.run({"-q", "-b"});
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_EQ(r.out, name + " is not running\n");
  EXPECT_FALSE(exists(s.pidFile()));

  r = s.run({"-b"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  int pid = s.startedPid();
  ASSERT_GT(pid, 0);
  std::string staff = std::to_string(gidOf("staff"));
  EXPECT_EQ(ReadFile(s.pidFile() + ".state"), s.twin.umask + "\n" + staff + "\n" + staff + "\n");

  r = s.run({"--query"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, name + " is running as process " + std::to_string(pid) + "\n");

  for (const auto& words : std::vector<std::vector<std::string>>{{"-b"}, {}}) {
    r = s.run(words);
    EXPECT_EQ(r.exitCode, 6) << testing::PrintToString(words);
    EXPECT_EQ(r.err, name + " is already running as process " + std::to_string(pid) + "\n");
  }
  EXPECT_EQ(s.inst.RunningJavas(), std::vector<int>{pid});

  r = s.run({"-q", "-k"});
  EXPECT_EQ(r.exitCode, 8);
  EXPECT_EQ(r.err, "Cannot specify both -q and -k\n");

  r = s.run({"-k", "-b"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_THAT(s.inst.RunningJavas(), IsEmpty());

  r = s.run({"-q"});
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.out, name + " is not running\n");
  r = s.run({"--kill"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, name + " is not running\n");
}

// True while a child of this process has not ended.
bool alive(const BackgroundChild& child) { return waitpid(child.pid(), nullptr, WNOHANG) == 0; }

// Anyone can start a program whose arguments look like the Java program's and write its pid
// into the pid file. Only the owner the launcher gives its program counts: real uid root for
// the service, the installation's group as real group for the GUI.
TEST_P(TwinTest, LookAlikeOfAnotherOwnerIsNeitherFoundNorStopped) {
  LauncherSetup s(GetParam());
  if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
  const std::string& name = s.twin.name;
  using Argv = std::vector<std::string>;
  std::vector<Argv> owners =
      name == kService.name
          ? std::vector<Argv>{AsNobody({}), {kSetpriv, "--ruid=65534", "--euid=0"}}
          : std::vector<Argv>{{kSetpriv, "--regid=65534", "--clear-groups"},
                              AsNobody({}),
                              {kSetpriv, "--reuid=65534", "--rgid=65534", "--egid=staff", "--clear-groups"}};
  for (const Argv& owner : owners) {
    const std::string who = testing::PrintToString(owner);
    Argv argv = owner;
    argv.insert(argv.end(), {"/usr/bin/perl", "-e", "sleep 600", s.java(), "-Dcom.corvane.pidFile=" + s.pidFile()});
    BackgroundChild fake(argv);
    ASSERT_TRUE(WaitForComm(fake.pid(), "perl")) << who;
    WriteFile(s.pidFile(), std::to_string(fake.pid()) + "\n");

    RunResult r = s.run({"-q"});
    EXPECT_EQ(r.exitCode, 7) << who << r.err;
    EXPECT_EQ(r.out, name + " is not running\n") << who;
    r = s.run({"-k"});
    EXPECT_EQ(r.exitCode, 0) << who << r.err;
    EXPECT_EQ(r.out, name + " is not running\n") << who;

    r = s.run({"-b"});
    ASSERT_EQ(r.exitCode, 0) << who << r.err;
    int pid = s.startedPidOtherThan(fake.pid());
    ASSERT_GT(pid, 0) << who;
    r = s.run({"-q"});
    EXPECT_EQ(r.out, name + " is running as process " + std::to_string(pid) + "\n") << who;
    WriteFile(s.pidFile(), std::to_string(fake.pid()) + "\n");
    r = s.run({"-k"});
    EXPECT_EQ(r.exitCode, 0) << who << r.err;
    EXPECT_EQ(s.inst.RunningJavas(), std::vector<int>{fake.pid()}) << who;
    EXPECT_TRUE(alive(fake)) << who;
  }
}

// The set-group-id GUI launcher lends its group to anyone who runs it. A non-member can hold one
// open (its osascript never returns) with words that look like the GUI's command line: that
// process has the group only as its effective group, and must pass for nothing.
TEST(GuiLauncherTest, HeldOpenLauncherOfANonMemberPassesForNothing) {
  // nobody's primary group is the installation's, so nobody is a member; daemon is not.
  LauncherSetup s(kGui, "nogroup");
  if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
  std::string tools = s.inst.path("tools");
  MakeDirs(tools, 0777);
  s.inst.Write("tools/osascript", "#!/bin/sh\necho $$ > " + tools + "/osascript.pid\nexec sleep 60\n", 0755);
  KillFromPidFile endOsascript(tools + "/osascript.pid");
  BackgroundChild held({kSetpriv, "--reuid=1", "--regid=1", "--clear-groups", "/usr/bin/env",
                        "PATH=" + tools + ":/usr/bin:/bin", s.exe, "--", "/bin/java",
                        "-Dcom.corvane.pidFile=" + s.pidFile()});
  ASSERT_FALSE(WaitForFile(tools + "/osascript.pid").empty());

  RunResult r = s.run({"-q"});
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_EQ(r.out, "halcyonixgui is not running\n");
  r = s.run({"-k"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "halcyonixgui is not running\n");
  EXPECT_TRUE(alive(held));

  r = RunProcess(AsNobody({s.exe, "-b"}));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int pid = s.startedPid();
  ASSERT_GT(pid, 0);
  r = s.run({"-q"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "halcyonixgui is running as process " + std::to_string(pid) + "\n");
  r = s.run({"-k"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(s.inst.RunningJavas(), std::vector<int>{held.pid()});
  EXPECT_TRUE(alive(held));
}

// Anyone of the group can put a FIFO where the pid file goes: no run may block on it or read
// it; the process table answers.
TEST_P(TwinTest, PidFileThatIsAFifoIsPassedOver) {
  LauncherSetup s(GetParam());
  if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
  const std::string& name = s.twin.name;
  auto makeFifo = [&] {
    MakeDirs(s.inst.path("run"));
    unlink(s.pidFile().c_str());
    return mkfifo(s.pidFile().c_str(), 0664) == 0;
  };
  // Generous: a run that blocks never ends by itself.
  const RunOptions bounded{.timeoutSeconds = 10};

  ASSERT_TRUE(makeFifo());
  RunResult r = s.run({"-q"}, bounded);
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_EQ(r.out, name + " is not running\n");
  r = s.run({"-k"}, bounded);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, name + " is not running\n");
  r = s.run({"-b"}, bounded);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int pid = s.startedPidOtherThan(0);
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(makeFifo());
  r = s.run({"-q"}, bounded);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, name + " is running as process " + std::to_string(pid) + "\n");
  r = s.run({"-b"}, bounded);
  EXPECT_EQ(r.exitCode, 6) << r.err;
  r = s.run({"-k"}, bounded);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(s.inst.RunningJavas(), IsEmpty());
}

TEST_P(TwinTest, HelpAndUsageErrorsComeBeforeAnythingIsLoaded) {
  Installation inst;  // nothing but the executable: no settings, no runtime
  std::string exe = inst.InstallAt(GetParam().exeRel);
  const std::string& subject = GetParam().subject;

  RunResult r = RunProcess({exe, "-h"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  for (const std::string& line : std::vector<std::string>{
           "-d, --installdir=dir    Lumetrix installation directory", "-j, --jredir=dir        JRE directory",
        "-b, --background        run Lumetrix " + subject + " in the background",
        "-k, --kill              kill running Lumetrix " + subject,
        "-q, --query             check if the Lumetrix " + subject + " is running",
        "-v, --verbose           increase verbosity", "-h, --help              Show this help message"}) {
    EXPECT_THAT(r.out, HasSubstr(line + "\n"));
  }

  r = RunProcess({exe, "-q", "-x"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_THAT(r.err, HasSubstr("`x'"));
}

TEST_P(TwinTest, JavaRuntimeIsNeededEvenForAQuery) {
  LauncherSetup s(GetParam());
  if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
  std::filesystem::remove_all(s.installDir() + "/qxjre");
  struct {
    std::vector<std::string> words;
    std::string wantErr;
  } cases[] = {
      {{"-q"}, "Unable to find valid JRE (open " + s.installDir() + "/qxjre: no such file or directory)\n"},
      {{"-k", "-j", s.inst.path("nojre")}, "'" + s.inst.path("nojre") + "' is not a valid JRE\n"},
  };
  for (const auto& c : cases) {
    RunResult r = s.run(c.words);
    EXPECT_EQ(r.exitCode, 3) << c.wantErr;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.wantErr);
  }
}

// A FIFO where the installation has a folder or a settings file must not hold any run: the
// folder fails to list as a regular file there would, the file is not read.
TEST_P(TwinTest, FifoInPlaceOfAnInstallationEntryEndsTheRunAtOnce) {
  struct {
    std::string rel;
    int wantExit;
    std::string wantErr;  // %s: the FIFO's path
  } cases[] = {
      {"qxjre", 2, "readdirent %s: not a directory\n"},
      {"lib", 2, "Error building classpath: readdirent %s: not a directory\n"},
      {"setup.properties", 1, "Error loading client configuration (%s is not a regular file)\n"},
      {"conf/qxbackup.properties", 1, "Error loading client configuration (%s is not a regular file)\n"},
  };
  for (const auto& c : cases) {
    LauncherSetup s(GetParam());
    if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
    std::string fifo = s.installDir() + "/" + c.rel;
    std::filesystem::remove_all(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0) << fifo;
    RunResult r = s.run({"-q"}, {.timeoutSeconds = 10});
    EXPECT_FALSE(r.timedOut) << c.rel;
    EXPECT_EQ(r.exitCode, c.wantExit) << c.rel;
    EXPECT_EQ(r.out, "") << c.rel;
    std::string want = c.wantErr;
    want.replace(want.find("%s"), 2, fifo);
    EXPECT_EQ(r.err, want) << c.rel;
  }
}

TEST(ServiceLauncherTest, RefusesEveryoneButRootBeforeTouchingAnything) {
  LauncherSetup s(kService);
  for (const auto& words : std::vector<std::vector<std::string>>{{"-q"}, {"-q", "-k"}, {"-b"}}) {
    std::vector<std::string> argv{s.exe};
    argv.insert(argv.end(), words.begin(), words.end());
    RunResult r = RunProcess(AsNobody(argv));
    EXPECT_EQ(r.exitCode, 2) << testing::PrintToString(words);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "halcyonixd must be run as root\n");
  }
  EXPECT_FALSE(exists(s.inst.path("run")));
}

TEST(ServiceLauncherTest, InstallationProblemsEndTheRunWithExitOne) {
  struct {
    std::string name;
    std::map<std::string, std::string> extra;
    std::vector<std::string> words;
    std::string wantErr;  // a regular expression
  } cases[] = {
      {"missing override", {}, {"-q", "-d", "/nonexistent/hx"},
       "Error loading client configuration \\(lstat /nonexistent: no such file or directory\\)\n"},
      {"unknown group", {{"group", "nosuchgroup"}}, {"-q"}, "Unknown group 'nosuchgroup' specified in setup.properties\n"},
      {"relative run.dir", {{"run.dir", "run"}}, {"-b"},
       "Invalid run.dir 'run' in setup.properties: an absolute path is required\n"},
      {"empty run.dir", {{"run.dir", ""}}, {"-q"},
       "Invalid run.dir '' in setup.properties: an absolute path is required\n"},
  };
  for (const auto& c : cases) {
    LauncherSetup s(kService, "staff", kStandInJava, c.extra);
    // The launcher's own folder must come out exactly as it went in.
    TempDir cwd;
    chmod(cwd.path().c_str(), 0700);
    RunResult r = s.run(c.words, {.cwd = cwd.path()});
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_TRUE(std::regex_match(r.err, std::regex(c.wantErr))) << c.name << ": " << r.err;
    struct stat st;
    ASSERT_EQ(stat(cwd.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << c.name;
    EXPECT_EQ(st.st_gid, 0u) << c.name;
    EXPECT_TRUE(std::filesystem::is_empty(cwd.path())) << c.name;
    EXPECT_FALSE(exists(s.inst.path("run"))) << c.name;
  }
}

TEST(ServiceLauncherTest, LinkLoopsInTheRuntimeFolderEndTheSearch) {
  // Two links back up, sorted before qxjre/jre: one loop through qxjre itself, one inside z.
  // Unchecked, the search branches twice at every turn of a loop, for minutes.
  const std::vector<std::string> loops[] = {{"z/up1", "z/up2"}, {"z/a/up1", "z/a/up2"}};
  const RunOptions bounded{.timeoutSeconds = 15};
  LauncherSetup bare(kService);
  std::filesystem::remove_all(bare.installDir() + "/qxjre/jre");
  RunResult empty = bare.run({"-q"}, bounded);
  ASSERT_EQ(empty.exitCode, 2);
  ASSERT_EQ(empty.err, "Invalid JRE directory\n");

  for (const auto& links : loops) {
    LauncherSetup s(kService);
    std::string qxjre = s.installDir() + "/qxjre";
    for (const auto& link : links) {
      MakeDirs(std::filesystem::path(qxjre + "/" + link).parent_path());
      ASSERT_EQ(symlink("..", (qxjre + "/" + link).c_str()), 0) << link;
    }
    RunResult r = s.run({"-q", "-v"}, bounded);
    EXPECT_FALSE(r.timedOut) << links[0];
    EXPECT_EQ(r.exitCode, 7) << links[0] << ": " << r.err;
    EXPECT_THAT(r.out, HasSubstr("[1] '" + qxjre + "/jre' looks like a valid JRE\n")) << links[0];

    // With no runtime at all: the same end as an empty runtime folder.
    std::filesystem::remove_all(qxjre + "/jre");
    r = s.run({"-q"}, bounded);
    EXPECT_FALSE(r.timedOut) << links[0];
    EXPECT_EQ(r.exitCode, empty.exitCode) << links[0];
    EXPECT_EQ(r.out, "") << links[0];
    EXPECT_EQ(r.err, empty.err) << links[0];
  }
}

TEST(ServiceLauncherTest, PropertiesAndClasspathFailuresStopEvenAQuery) {
  struct {
    std::string name;
    std::function<void(LauncherSetup&)> spoil;
    std::string wantErr;
  } cases[] = {
      {"bad heap size", [](LauncherSetup& s) { s.inst.Write("conf/service.properties", "memory=lots\n"); },
       "Invalid heap size 'lots' in service.properties\n"},
      {"no lib folder", [](LauncherSetup& s) { std::filesystem::remove_all(s.inst.path("lib")); }, ""},
  };
  for (const auto& c : cases) {
    LauncherSetup s(kService);
    c.spoil(s);
    std::string want = c.wantErr.empty()
                           ? "Error building classpath: open " + s.inst.path("lib") + ": no such file or directory\n"
                           : c.wantErr;
    RunResult r = s.run({"-q"});
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, want) << c.name;
  }
}

// The highest diagnostic level in a run's output.
int highestLevel(const std::string& out) {
  int level = 0;
  for (const auto& line : Lines(out)) {
    if (line.size() > 3 && line[0] == '[' && line[2] == ']') level = std::max(level, line[1] - '0');
  }
  return level;
}

TEST(ServiceLauncherTest, VerbosityCountsEveryVerboseOption) {
  LauncherSetup s(kService);
  struct {
    std::vector<std::string> words;
    int want;
  } cases[] = {{{"-q"}, 0}, {{"-q", "-v"}, 1}, {{"-v", "-q", "--verbose"}, 2}, {{"-vqv", "-v"}, 3}};
  for (const auto& c : cases) {
    RunResult r = s.run(c.words);
    EXPECT_EQ(r.exitCode, 7) << testing::PrintToString(c.words) << r.err;
    EXPECT_EQ(highestLevel(r.out), c.want) << testing::PrintToString(c.words) << r.out;
    EXPECT_THAT(r.out, Not(HasSubstr("installedClient=")));
  }
}

TEST(ServiceLauncherTest, LeftoverWordsReachTheJavaProgramLast) {
  LauncherSetup s(kService);
  RunResult r = s.run({"-v", "first", "-b", "--", "-x", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(highestLevel(r.out), 1);
  ASSERT_GT(s.startedPid(), 0);
  EXPECT_THAT(ReadFile(s.pidFile() + ".args"),
              EndsWith("\n-Dcom.corvane.pidFile=" + s.pidFile() + "\n-Djava.library.path=" + s.inst.path("lib") +
                       "\n-classpath\nlib/app.jar\ncom.pennaro.agentservice.Start\nfirst\n-x\n1\n"));
}

TEST(ServiceLauncherTest, EffectiveGroupFollowsTheRealOneBeforeTheRunFolderIsMade) {
  LauncherSetup s(kService);
  RunResult r = RunProcess({"/usr/bin/setpriv", "--egid=staff", "--keep-groups", s.exe, "-q", "-vvv"});
  EXPECT_EQ(r.exitCode, 7) << r.err;
  // Given up at entry, before anything is read or made: nothing is left for later to set.
  EXPECT_THAT(r.out, HasSubstr("[3] Created run directory '" + s.inst.path("run") + "'\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("effective gid")));
}

TEST(ServiceLauncherTest, ForegroundStartBecomesTheJavaProgram) {
  LauncherSetup s(kService);
  std::string exe = s.exe;
  BackgroundChild launcher({exe});
  pid_t child = launcher.pid();
  ASSERT_GT(child, 0);
  int pid = s.startedPid();
  EXPECT_EQ(pid, child);

  RunResult r = s.run({"-q"});
  EXPECT_EQ(r.out, "halcyonixd is running as process " + std::to_string(child) + "\n");
  r = s.run({"-k"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  int status = launcher.Wait();
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The real and effective uid of a process, from its status.
std::string uidsOf(int pid) {
  for (const auto& line : Lines(ReadFile("/proc/" + std::to_string(pid) + "/status"))) {
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream ids(line.substr(4));
      std::string real, effective;
      ids >> real >> effective;
      return real + " " + effective;
    }
  }
  return "";
}

// A caller that holds root only as its effective id (a set-user-id copy does the same) passes the
// check; the service it starts must still run as root in full, or no -q or -k would find it.
TEST(ServiceLauncherTest, ServiceStartedWithOnlyEffectiveRootRunsAsRoot) {
  using Argv = std::vector<std::string>;
  const Argv effectiveRootOnly{kSetpriv, "--ruid=65534", "--euid=0"};
  // Without the capability to change ids, setuid(0) would set the effective id alone.
  const Argv withoutSetuidCapability{kSetpriv, "--ruid=65534", "--euid=0", "--bounding-set=-setuid"};
  struct {
    const char* name;
    Argv caller;
    bool background;
  } cases[] = {
      {"-b", effectiveRootOnly, true},
      {"foreground", effectiveRootOnly, false},
      {"-b without the capability to change ids", withoutSetuidCapability, true},
  };
  for (const auto& c : cases) {
    LauncherSetup s(kService);
    Argv argv = c.caller;
    argv.push_back(s.exe);
    std::optional<BackgroundChild> foreground;
    if (c.background) {
      argv.push_back("-b");
      RunResult r = RunProcess(argv);
      ASSERT_EQ(r.exitCode, 0) << c.name << r.err;
    } else {
      foreground.emplace(argv);
    }
    int pid = s.startedPid();
    ASSERT_GT(pid, 0) << c.name;
    if (foreground) {
      EXPECT_EQ(pid, foreground->pid());
    }
    EXPECT_EQ(uidsOf(pid), "0 0") << c.name;

    RunResult r = s.run({"-q"});
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    EXPECT_EQ(r.out, "halcyonixd is running as process " + std::to_string(pid) + "\n") << c.name;
    argv = c.caller;
    argv.insert(argv.end(), {s.exe, "-b"});
    r = RunProcess(argv);
    EXPECT_EQ(r.exitCode, 6) << c.name;
    EXPECT_EQ(r.err, "halcyonixd is already running as process " + std::to_string(pid) + "\n") << c.name;
    r = s.run({"-k"});
    EXPECT_EQ(r.exitCode, 0) << c.name << r.err;
    EXPECT_THAT(s.inst.RunningJavas(), IsEmpty()) << c.name;
  }
}

TEST(ServiceLauncherTest, StartThatFailsEarlyEndsWithExitTwo) {
  LauncherSetup s(kService, "staff", kFailingJava);
  RunResult r = RunUntilEarlyExitSeen({s.exe, "-b"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "Unable to execute '" + s.java() + "' as a daemon (Daemon process exited early with exit code 1)\n");
}

TEST(ServiceLauncherTest, SimultaneousStartsLeaveExactlyOneJavaProgram) {
  LauncherSetup s(kService);
  constexpr int kStarts = 10;
  std::vector<RunResult> results(kStarts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kStarts; ++i) {
    threads.emplace_back([&, i] { results[i] = s.run({"-b"}); });
  }
  for (auto& t : threads) t.join();
  int started = 0, refused = 0;
  for (const auto& r : results) {
    if (r.exitCode == 0) ++started;
    if (r.exitCode == 6) ++refused;
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(refused, kStarts - 1);
  int pid = s.startedPid();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(s.inst.RunningJavas(), std::vector<int>{pid});
  for (const auto& r : results) {
    if (r.exitCode == 6) {
      EXPECT_EQ(r.err, "halcyonixd is already running as process " + std::to_string(pid) + "\n");
    }
  }
}

#ifdef HX_NOPIDFD_PATH
// A command run where pidfd_open and pidfd_send_signal are refused: with ENOSYS by a kernel before
// 5.3, with EPERM or another errno by the system-call filter of a container runtime; "" for none.
std::vector<std::string> withoutPidfds(const std::string& refusal, std::vector<std::string> argv) {
  if (refusal.empty()) return argv;
  std::istringstream words(refusal);
  argv.insert(argv.begin(), std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  argv.insert(argv.begin(), HX_NOPIDFD_PATH);
  return argv;
}

bool pidfdsCanBeRefused() { return RunProcess({HX_NOPIDFD_PATH, "ENOSYS", "/bin/true"}).exitCode == 0; }

// Without pidfds the program is held by its start time: the query, the start's check and the stop
// find it and end it as with pidfds, in the background and in the foreground, where it stays a
// zombie until the test reaps it: a zombie has ended, and the stop needs no SIGKILL for it.
// Refused with ENOSYS by a kernel before 5.3, with EPERM, EACCES, EINVAL, EOPNOTSUPP by filters
// set to answer with their own errno; kernels 5.1 and 5.2 have pidfd_send_signal alone. A filter
// that answers ESRCH says "no such process" of a process that runs, to pidfd_open, to
// pidfd_send_signal or to the pidfd's PIDFD_GET_INFO (the scan's first look, Linux 6.13): only /proc
// can tell it ended. The pid file moved aside, the table scan finds the program as well.
// One row a refusal and a way of starting, each a test of its own.
class ServiceLauncherWithoutPidfds : public testing::TestWithParam<std::tuple<const char*, bool>> {};
INSTANTIATE_TEST_SUITE_P(Refusals, ServiceLauncherWithoutPidfds,
                         testing::Combine(testing::Values("ENOSYS", "EPERM", "EACCES", "EINVAL", "EOPNOTSUPP", "ESRCH",
                                                          "--open-only ENOSYS", "--open-only ESRCH",
                                                          "--send-only ESRCH", "--info-only ESRCH"),
                                          testing::Bool()),
                         [](const auto& info) {
                           std::string name = std::get<0>(info.param);
                           std::erase_if(name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
                           return name + (std::get<1>(info.param) ? "_background" : "_foreground");
                         });

TEST_P(ServiceLauncherWithoutPidfds, QueryStartAndStopWorkAsWithThem) {
  if (!pidfdsCanBeRefused()) GTEST_SKIP() << "no system-call filter can be installed here";
  const char* refusal = std::get<0>(GetParam());
  const bool background = std::get<1>(GetParam());
  const std::string name = std::string(refusal) + (background ? ", -b" : ", foreground");
  LauncherSetup s(kService);
  auto run = [&](std::vector<std::string> words) {
    words.insert(words.begin(), s.exe);
    return RunProcess(withoutPidfds(refusal, words), {.timeoutSeconds = 30});
  };
  RunResult r = run({"-q"});
  EXPECT_EQ(r.exitCode, 7) << name << r.err;
  std::optional<BackgroundChild> foreground;
  if (background) {
    r = run({"-b"});
    ASSERT_EQ(r.exitCode, 0) << name << r.err;
  } else {
    foreground.emplace(withoutPidfds(refusal, {s.exe}));
  }
  int pid = s.startedPid();
  ASSERT_GT(pid, 0) << name;
  const std::string running = "halcyonixd is running as process " + std::to_string(pid) + "\n";
  r = run({"-q"});
  EXPECT_EQ(r.exitCode, 0) << name << r.err;
  EXPECT_EQ(r.out, running) << name;
  r = run({"-b"});
  EXPECT_EQ(r.exitCode, 6) << name;
  EXPECT_EQ(r.err, "halcyonixd is already running as process " + std::to_string(pid) + "\n") << name;
  ASSERT_EQ(rename(s.pidFile().c_str(), (s.pidFile() + ".aside").c_str()), 0) << name;
  r = run({"-q"});
  EXPECT_EQ(r.exitCode, 0) << name << ", scan: " << r.err;
  EXPECT_EQ(r.out, running) << name << ", scan";
  r = run({"-b"});
  EXPECT_EQ(r.exitCode, 6) << name << ", scan";
  ASSERT_EQ(rename((s.pidFile() + ".aside").c_str(), s.pidFile().c_str()), 0) << name;
  r = run({"-k"});
  EXPECT_EQ(r.exitCode, 0) << name << r.err;
  EXPECT_FALSE(r.timedOut) << name;
  EXPECT_EQ(r.out + r.err, "") << name;
  EXPECT_THAT(s.inst.RunningJavas(), IsEmpty()) << name;
  r = run({"-q"});
  EXPECT_EQ(r.exitCode, 7) << name << r.err;
  // One still running was reported above; its guard ends it.
  if (foreground && s.inst.RunningJavas().empty()) {
    int status = foreground->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ": " << status;
  }
}

#ifdef HX_THREADED_JAVA_PATH
// The process whose pid the thread with this id belongs to; 0 when none.
int processOfThread(int tid) {
  std::istringstream status(ReadFile("/proc/" + std::to_string(tid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Tgid:", 0) == 0) return std::atoi(line.c_str() + 5);
  }
  return 0;
}

// Anyone of the group can write a thread's id into the pid file. Only a process's own id names
// it: the thread's process is found, with pidfds and without, and not started twice. (The stop,
// which takes the 60 s of a program that ignores SIGTERM, is a soak test.)
TEST(ServiceLauncherTest, ThreadIdInThePidFileNamesItsProcess) {
  if (!pidfdsCanBeRefused()) GTEST_SKIP() << "no system-call filter can be installed here";
  for (const char* refusal : {"", "ENOSYS", "EPERM", "EINVAL"}) {
    const std::string name = *refusal != '\0' ? refusal : "with pidfds";
    LauncherSetup s(kService, "staff", ThreadedJava("thread"));
    auto run = [&](std::vector<std::string> words) {
      words.insert(words.begin(), s.exe);
      return RunProcess(withoutPidfds(refusal, words), {.timeoutSeconds = 30});
    };
    RunResult r = run({"-b"});
    ASSERT_EQ(r.exitCode, 0) << name << r.err;
    int thread = s.startedPid();
    int process = processOfThread(thread);
    ASSERT_GT(process, 0) << name;
    ASSERT_NE(process, thread) << name;
    PidfdHold program(process);
    r = run({"-q"});
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_EQ(r.out, "halcyonixd is running as process " + std::to_string(process) + "\n") << name;
    r = run({"-b"});
    EXPECT_EQ(r.exitCode, 6) << name;
    EXPECT_EQ(r.err, "halcyonixd is already running as process " + std::to_string(process) + "\n") << name;
    EXPECT_EQ(s.inst.RunningJavas(), std::vector<int>{process}) << name;
  }
}

// A service whose first thread has ended while the others run on shows an empty command line
// there: it is found through a live thread, with pidfds and without, not started twice, and stopped.
TEST(ServiceLauncherTest, ServiceWhoseFirstThreadEndedIsFoundAndStopped) {
  if (!pidfdsCanBeRefused()) GTEST_SKIP() << "no system-call filter can be installed here";
  for (const char* refusal : {"", "ENOSYS", "EACCES"}) {
    const std::string name = *refusal != '\0' ? refusal : "with pidfds";
    LauncherSetup s(kService, "staff", ThreadedJava("first-ends"));
    auto run = [&](std::vector<std::string> words) {
      words.insert(words.begin(), s.exe);
      return RunProcess(withoutPidfds(refusal, words), {.timeoutSeconds = 30});
    };
    RunResult r = run({"-b"});
    ASSERT_EQ(r.exitCode, 0) << name << r.err;
    int pid = s.startedPid();
    ASSERT_GT(pid, 0) << name;
    PidfdHold program(pid);
    ASSERT_TRUE(program.valid()) << name;
    const std::string running = "halcyonixd is running as process " + std::to_string(pid) + "\n";
    r = run({"-q"});
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_EQ(r.out, running) << name;
    r = run({"-b"});
    EXPECT_EQ(r.exitCode, 6) << name << r.out;
    EXPECT_EQ(r.err, "halcyonixd is already running as process " + std::to_string(pid) + "\n") << name;
    r = run({"-k"});
    EXPECT_FALSE(r.exitCode == 0 && program.running()) << name << ": stopped with success while it runs";
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_EQ(r.out + r.err, "") << name;
    EXPECT_FALSE(program.running()) << name;
  }
}
#endif
#endif

// A launcher in a pid namespace of its own that reads the host's /proc (unshare -p -f without
// --mount-proc) sees the service but no pid it is given names it there: the query and the start's
// check find it, through the pid file and through the scan, and the stop fails saying why.
TEST(ServiceLauncherTest, LauncherInAnotherPidNamespaceSeesTheServiceButCannotStopIt) {
  const std::string unshare = "/usr/bin/unshare";
  RunResult probe = RunProcess({unshare, "-p", "-f", "/bin/true"});
  if (probe.exitCode != 0) GTEST_SKIP() << "no new pid namespace can be made here: " << probe.err;
  LauncherSetup s(kService);
  RunResult r = s.run({"-b"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int pid = s.startedPid();
  ASSERT_GT(pid, 0);
  const std::string p = std::to_string(pid);
  // LeakSanitizer finds a process's threads in /proc by the pid it has in its own namespace, which
  // the host's /proc does not show: under the sanitizers, a run there ends in its fatal error.
  RunOptions there{.timeoutSeconds = 30};
  const char* asan = std::getenv("ASAN_OPTIONS");
  there.setEnv = {{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
  auto inOwnNamespace = [&](const std::string& option) {
    return RunProcess({unshare, "-p", "-f", s.exe, option}, there);
  };
  for (bool scan : {false, true}) {
    const std::string name = scan ? "scan" : "pid file";
    if (scan) {
      ASSERT_EQ(rename(s.pidFile().c_str(), (s.pidFile() + ".aside").c_str()), 0);
    }
    r = inOwnNamespace("-q");
    EXPECT_EQ(r.exitCode, 0) << name << r.err;
    EXPECT_EQ(r.out, "halcyonixd is running as process " + p + "\n") << name;
    r = inOwnNamespace("-b");
    EXPECT_EQ(r.exitCode, 6) << name << r.out;
    EXPECT_EQ(r.err, "halcyonixd is already running as process " + p + "\n") << name;
    r = inOwnNamespace("-k");
    EXPECT_EQ(r.exitCode, 3) << name << r.out;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_EQ(r.err, "Unable to kill process " + p + " with SIGTERM: it is not in this launcher's pid namespace\n")
        << name;
    EXPECT_EQ(s.inst.RunningJavas(), std::vector<int>{pid}) << name;
  }
  ASSERT_EQ(rename((s.pidFile() + ".aside").c_str(), s.pidFile().c_str()), 0);
  r = s.run({"-k"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(s.inst.RunningJavas(), IsEmpty());

  // Started inside the namespace, the program is in reach there: its /proc folder signals it.
  there.timeoutSeconds = 60;
  r = RunProcess({unshare, "-p", "-f", "/bin/sh", "-c", "\"$0\" -b && \"$0\" -q && \"$0\" -k; \"$0\" -q", s.exe},
                 there);
  EXPECT_EQ(r.exitCode, 7) << r.err;
  EXPECT_THAT(r.out, MatchesRegex("halcyonixd is running as process [0-9]+\nhalcyonixd is not running\n"));
  EXPECT_THAT(s.inst.RunningJavas(), IsEmpty());
}

TEST(GuiLauncherTest, DiagnosticLineShowsTheInstallationOnceTheRuntimeIsFound) {
  LauncherSetup s(kGui, "staff", kStandInJava, {{"shared.program.data.dir", "/data"}, {"default.log.dir", "/logs"}});
  if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
  RunResult r = s.run({"-q", "-v"});
  EXPECT_EQ(r.exitCode, 7) << r.err;
  std::string want = "[1] '" + s.installDir() + "/qxjre/jre' looks like a valid JRE\n[1] installedClient=&{" +
                     s.installDir() + " " + s.installDir() + "/conf /data " + s.inst.path("run") + " /logs staff " +
                     std::to_string(gidOf("staff")) + " }\nhalcyonixgui is not running\n";
  EXPECT_EQ(r.out, want);
}

TEST(GuiLauncherTest, RootNeedsTheInstallationGroupAsEffectiveGroup) {
  LauncherSetup s(kGui);
  s.inst.InstallAt(kGui.exeRel);  // a plain copy: no set-group-id bit
  RunResult r = s.run({"-q"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "halcyonixgui must be run with effective group staff (check setgid bit)\n");
}

TEST(GuiLauncherTest, NonMemberIsOfferedTheMembershipFirst) {
  struct {
    std::string name;
    std::string osascript;
    int wantExit;
    std::string wantErr;
    int wantRuns;
  } cases[] = {
      {"granted", "exit 0", 0, "", 2},
      {"refused", "printf 'line one\\nline two\\n'; exit 1", 2,
       "Unable to add user to group: 'line one\nline two\n': exit status 1\n", 1},
  };
  // The leak checker cannot inspect a process that borrowed a group its user lacks (it can
  // read neither its own environment nor its threads), so it fails every such run at exit.
  if (kSanitized) GTEST_SKIP() << "leak checker and set-group-id runs by another user";
  for (const auto& c : cases) {
    LauncherSetup s(kGui);
    if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
    // Written by the stand-in, which runs as the unprivileged user.
    std::string tools = s.inst.path("tools");
    MakeDirs(tools, 0777);
    s.inst.Write("tools/osascript", "#!/bin/sh\nprintf '%s\\n' \"$2\" >> " + tools + "/runs\n" + c.osascript + "\n",
                 0755);
    RunResult r = RunProcess(AsNobody({s.exe, "-q"}), {.setEnv = {{"PATH", tools + ":/usr/bin:/bin"}}});
    EXPECT_EQ(r.exitCode, c.wantExit) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_EQ(r.err, c.wantErr) << c.name;
    std::vector<std::string> runs = Lines(ReadFile(tools + "/runs"));
    ASSERT_EQ(runs.size(), static_cast<size_t>(c.wantRuns)) << c.name;
    EXPECT_THAT(runs[0], HasSubstr("dseditgroup -o edit -a nobody -t user staff")) << c.name;
    if (c.wantRuns == 2) {
      EXPECT_THAT(runs[1], HasSubstr("POSIX file \"" + s.installDir() + "/icon.icns\"")) << c.name;
    }
    EXPECT_FALSE(exists(s.inst.path("run"))) << c.name;
  }
}

// Makes rel in the installation folder a link to a file with `content` that only `group` may read.
void linkToGroupOnlyFile(LauncherSetup& s, const std::string& installDir, const std::string& rel,
                         const std::string& content, const std::string& group) {
  std::string fileRel = "group-only/" + std::filesystem::path(rel).filename().string();
  s.inst.Write(fileRel, content, 0640);
  std::string file = s.inst.path(fileRel);
  ASSERT_EQ(chown(file.c_str(), 0, gidOf(group.c_str())), 0);
  std::string link = installDir + "/" + rel;
  std::filesystem::remove(link);
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0) << link;
}

// A bundle in a folder of the caller's own whose executable is a hard link of the installed
// set-group-id GUI: the link keeps the bit, and its Resources (a link to `resources`) pass for
// the installation. Gives the link's path.
std::string ownBundleWithLinkedGui(LauncherSetup& s, const std::string& resources) {
  std::string own = s.inst.path("own");
  MakeDirs(own + "/X.app/Contents/MacOS");
  std::string exe = own + "/X.app/Contents/MacOS/halcyonixgui";
  EXPECT_EQ(link(s.exe.c_str(), exe.c_str()), 0) << exe;
  EXPECT_EQ(symlink(resources.c_str(), (own + "/X.app/Contents/Resources").c_str()), 0);
  // The folders are the caller's; the linked file stays the installation's, bit and all.
  for (const std::string& folder : {own, own + "/X.app", own + "/X.app/Contents", own + "/X.app/Contents/MacOS"}) {
    EXPECT_EQ(chown(folder.c_str(), 65534, 65534), 0) << folder;
  }
  return exe;
}

// The set-group-id GUI reads the installation with its caller's own group, however it was found:
// named with -d, or beside a hard link of the launcher in a folder of the caller's. What only the
// group may read stays closed to an outsider, whose run ends with an ordinary open error.
TEST(GuiLauncherTest, InstallationIsReadWithTheCallersOwnGroup) {
  if (kSanitized) GTEST_SKIP() << "leak checker and set-group-id runs by another user";
  const std::string secret = "group=SECRETVALUE\nrun.dir=SECRETVALUE\nlog.dir=SECRETVALUE\n";
  struct {
    std::string name;
    // Plants in the installation folder; gives the path through which it is to be reached.
    std::function<std::string(LauncherSetup&, const std::string&)> plant;
    std::string wantCause;  // %s: that path
  } cases[] = {
      {"setup.properties",
       [&](LauncherSetup& s, const std::string& dir) {
         linkToGroupOnlyFile(s, dir, "setup.properties", secret, "staff");
         return dir;
       },
       "open %s/setup.properties: permission denied"},
      {"qxbackup.properties",
       [&](LauncherSetup& s, const std::string& dir) {
         linkToGroupOnlyFile(s, dir, "conf/qxbackup.properties", secret, "staff");
         return dir;
       },
       "open %s/conf/qxbackup.properties: permission denied"},
      {"folder reached through a group-only folder",
       [](LauncherSetup& s, const std::string& dir) {
         std::string gate = s.inst.path("gate");
         MakeDirs(gate, 0750);
         EXPECT_EQ(chown(gate.c_str(), 0, gidOf("staff")), 0);
         EXPECT_EQ(symlink(dir.c_str(), (gate + "/inst").c_str()), 0);
         return gate + "/inst";
       },
       "lstat %s: permission denied"},
  };
  for (bool hardLink : {false, true}) {
    for (const auto& c : cases) {
      const std::string name = c.name + (hardLink ? ", hard link in an own folder" : ", -d");
      LauncherSetup s(kGui);
      if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
      std::vector<std::string> argv;
      std::string dir;
      if (hardLink) {
        s.inst.LayOutLauncher("data", "staff");
        dir = c.plant(s, s.inst.path("data"));
        argv = {ownBundleWithLinkedGui(s, dir), "-q", "-vvv"};
      } else {
        dir = c.plant(s, s.installDir());
        argv = {s.exe, "-d", dir, "-q", "-vvv"};
      }
      RunResult r = RunProcess(AsNobody(argv));
      std::string cause = c.wantCause;
      cause.replace(cause.find("%s"), 2, dir);
      EXPECT_EQ(r.exitCode, 1) << name;
      EXPECT_EQ(r.err, "Error loading client configuration (" + cause + ")\n") << name;
      EXPECT_THAT(r.out + r.err, Not(HasSubstr("SECRETVALUE"))) << name;
    }
  }
}

// Root and members read a group-only installation as before, beside the executable or named
// with -d: their own rights suffice.
TEST(GuiLauncherTest, InstallationReadsAsBeforeForRootAndMembers) {
  // nobody's primary group is the installation's group, so nobody is a member.
  LauncherSetup s(kGui, "nogroup");
  if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
  linkToGroupOnlyFile(s, s.installDir(), "setup.properties", ReadFile(s.installDir() + "/setup.properties"),
                      "nogroup");
  std::vector<std::vector<std::string>> callers{{}, AsNobody({})};
  // A member whose real group is another one, with the installation's among its extra groups.
  const passwd* sync = getpwnam("sync");
  if (sync != nullptr && sync->pw_gid == 65534) {
    callers.push_back({kSetpriv, "--reuid=" + std::to_string(sync->pw_uid), "--regid=4", "--groups=65534"});
  }
  for (const auto& caller : callers) {
    for (const auto& words : std::vector<std::vector<std::string>>{{"-q"}, {"-d", s.installDir(), "-q"}}) {
      std::vector<std::string> argv = caller;
      argv.push_back(s.exe);
      argv.insert(argv.end(), words.begin(), words.end());
      const std::string who = testing::PrintToString(argv);
      RunResult r = RunProcess(argv);
      EXPECT_EQ(r.exitCode, 7) << who << r.err;
      EXPECT_EQ(r.out, "halcyonixgui is not running\n") << who;
    }
  }
}

TEST(GuiLauncherTest, MemberWithoutRightsToTheRunningProgramCannotStopIt) {
  // nobody's primary group is the installation's group, so nobody passes the checks.
  LauncherSetup s(kGui, "nogroup");
  if (!s.usable) GTEST_SKIP() << "set-group-id bit ignored here";
  RunResult r = s.run({"-b"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int pid = s.startedPid();
  ASSERT_GT(pid, 0);

  r = RunProcess(AsNobody({s.exe, "-q"}));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "halcyonixgui is running as process " + std::to_string(pid) + "\n");
  r = RunProcess(AsNobody({s.exe, "-k"}));
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.err, "Insufficient privilege to kill process " + std::to_string(pid) + " with SIGTERM\n");
  EXPECT_EQ(s.inst.RunningJavas(), std::vector<int>{pid});
}

// The group the set-group-id bit lends serves only the GUI launcher: the same file started by
// another name (a link anyone can make) reads with the caller's own group alone.
TEST(SetGroupIdTest, CopyStartedByAnotherNameReadsNothingWithTheLentGroup) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  unsigned staff = gidOf("staff");
  std::string gui = dir / "halcyonixgui";
  if (!InstallSetgidCopy(ExePath(), gui, staff)) GTEST_SKIP() << "set-group-id bit ignored here";
  auto groupOnly = [&](const std::string& path, const std::string& text) {
    WriteFile(path, text, 0640);
    ASSERT_EQ(chown(path.c_str(), 0, staff), 0);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  };
  std::string props = dir / "setup.properties", secret = dir / "secret.json";
  groupOnly(props, "run.dir=/tmp\ngroup=staff\n");
  groupOnly(secret, "{}");
  const std::string denied = props + ": permission denied)";
  for (std::string name : {"halcyonixcli", "halcyonixd"}) {
    ASSERT_EQ(symlink(gui.c_str(), (dir / name).c_str()), 0);
    std::vector<std::string> argv{dir / name, "-q", "-d", dir.path()};
    if (name == "halcyonixcli") argv.push_back("show_account");
    RunResult r = RunProcess(AsNobody(argv));
    EXPECT_THAT(r.err, HasSubstr(denied)) << name;
  }
  // With the settings readable, the client's response file stays closed to it too.
  ASSERT_EQ(chmod(props.c_str(), 0644), 0);
  RunResult r = RunProcess(AsNobody({dir / "halcyonixcli", "-q", "-d", dir.path(), "-u", "http://127.0.0.1:9",
                                     "-r", secret, "create_account"}));
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_EQ(r.err, "Error opening response file '" + secret + "' (open " + secret + ": permission denied)\n");
}

}  // namespace
}  // namespace hx::test
