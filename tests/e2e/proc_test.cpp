/*
 * Runs the start tool in its background, foreground and set-group-id modes and checks what the
 * started program sees and what the tool logs. Background starts run kRecorder as the "java": it
 * writes its environment, arguments, directory, umask and groups into files under $OUT, then
 * publishes its pid and sleeps until a KillFromPidFile ends it. In the foreground, the program's
 * own output follows the tool's log lines on the same standard output, and each failure ends the
 * run with exit code 2 and one line on standard error.
 */
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/handoff.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace hx::test {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// A stand-in java: records how it was started, then waits to be killed.
const char* kRecorder = R"(#!/bin/sh
tr '\0' '\n' < /proc/$$/environ > "$OUT/env"
printf '%s\n' "$0" "$@" > "$OUT/args"
{ pwd; umask; id -g; id -gr; } > "$OUT/state"
echo $$ > "$OUT/pid.tmp"
mv "$OUT/pid.tmp" "$OUT/pid"
exec sleep 120
)";

// The group that every test passes to --gid, looked up by name so the expectations follow the
// host's numbering.
unsigned staffGid() { return getgrnam("staff")->gr_gid; }

// Writes body as an executable (0755) file in dir and returns its path, which the tests then hand
// to the tool as the program to start.
std::string script(const TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir / name;
  WriteFile(path, body, 0755);
  return path;
}

// Builds the form of the tool's "Process identity" log line; uid and euid both take `uid`, so
// identity(42, 65534, 65534, 50) gives "pid=42,uid=65534,euid=65534,gid=65534,egid=50".
std::string identity(int pid, unsigned uid, unsigned gid, unsigned egid) {
  return "pid=" + std::to_string(pid) + ",uid=" + std::to_string(uid) + ",euid=" + std::to_string(uid) +
         ",gid=" + std::to_string(gid) + ",egid=" + std::to_string(egid);
}

// A marker entry already in the tool's environment must not reach the program, while every other
// entry arrives in its original order.
TEST(BackgroundStartTest, ProgramRunsOnWithTheStateSetAndTheLaunchersEnvironment) {
  struct {
    const char* name;
    std::vector<std::string> stale;  // entries of the marker's name in the launcher's environment
  } cases[] = {{"no marker", {}}, {"stale marker", {"_HX_DO_DAEMON_EXEC_=other"}}};
  for (const auto& c : cases) {
    TempDir dir;
    std::string java = script(dir, "java", kRecorder);
    std::string work = dir / "work";
    MakeDirs(work);
    std::vector<std::string> env{"PATH=/usr/bin:/bin", "OUT=" + dir.path()};
    env.insert(env.end(), c.stale.begin(), c.stale.end());
    // Placed after any stale marker, so the expected list also checks that dropping the marker
    // leaves the order of the rest intact.
    env.push_back("Z=last");
    // Declared before the start, so its lifetime covers every assertion below, including those
    // that return early.
    KillFromPidFile killer(dir / "pid");
    // Quotes, spaces and a backslash must reach the program as one unchanged argument.
    std::string word = "a \"quoted\" \\ word";
    RunResult r = RunProcess({StartTool(), "-v", "3", "--bg", "--dir", work, "--umask", "027", "--gid",
                              std::to_string(staffGid()), "--", java, "-Dx=1", word},
                             {.env = env});
    ASSERT_EQ(r.exitCode, 0) << c.name << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_THAT(r.out, EndsWith("[3] Set daemon stdout pipe buffer to 262144\n"
                                "[3] Set daemon stderr pipe buffer to 262144\n"
                                "[2] Starting daemon process\n"))
        << c.name;

    // The recorder writes pid.tmp and then renames it, so a non-empty pid file is always complete.
    std::string pidText = WaitForFile(dir / "pid");
    ASSERT_FALSE(pidText.empty()) << c.name;
    int pid = std::stoi(pidText);
    std::string g = std::to_string(staffGid());
    // One line each for the working directory, the umask as sh prints it, the effective gid and
    // the real gid; both gids must be staff.
    EXPECT_EQ(ReadFile(dir / "state"), work + "\n0027\n" + g + "\n" + g + "\n") << c.name;
    EXPECT_EQ(Lines(ReadFile(dir / "args")), (std::vector<std::string>{java, "-Dx=1", word})) << c.name;
    EXPECT_EQ(Lines(ReadFile(dir / "env")), (std::vector<std::string>{"PATH=/usr/bin:/bin", "OUT=" + dir.path(), "Z=last"}))
        << c.name;
    // Nothing of the hand-off reaches the program: only 0, 1, 2 and what the test itself passed down.
    ASSERT_TRUE(WaitForComm(pid, "sleep")) << c.name;
    std::set<int> fds = OpenFdsOf(pid);
    // Descriptors the test harness itself lets children inherit are removed from the set, so only
    // the hand-off's leftovers would remain.
    for (int fd : InheritableFds()) fds.erase(fd);
    EXPECT_EQ(fds, (std::set<int>{0, 1, 2})) << c.name;
  }
}

// Run as ./tool from dir/bin with --dir /: success shows the tool resolves its own path against
// dir/bin, because from / the path ./tool would name nothing.
TEST(BackgroundStartTest, SelfIsFoundFromTheStartDirectoryNotTheNewOne) {
  TempDir dir;
  std::string java = script(dir, "java", kRecorder);
  MakeDirs(dir / "bin");
  WriteFile(dir / "bin/tool", ReadFile(StartTool()), 0755);
  KillFromPidFile killer(dir / "pid");
  RunResult r = RunProcess({"./tool", "--bg", "--dir", "/", "--", java},
                           {.exe = "./tool", .env = std::vector<std::string>{"PATH=/usr/bin:/bin", "OUT=" + dir.path()},
                            .cwd = dir / "bin"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(WaitForFile(dir / "pid").empty());
}

// Every way the program can end before the hand-off finishes must fail the start with exit 2 and
// log what it printed.
TEST(BackgroundStartTest, EarlyExitFailsTheStartAndLogsWhatTheCopyWrote) {
  TempDir dir;
  struct {
    const char* name;
    std::string program;  // a stand-in's body, or an absolute path that does not exist
    std::string verbosity;
    std::string wantCause;
    std::string wantOut;      // the tail of standard output
    bool outputLogged = true; // whether "Daemon process ..." records may appear at all
  } cases[] = {
      {"exit 0", "exit 0", "1", "Daemon process exited early with exit code 0",
       "[1] Daemon process produced no stdout\n[1] Daemon process produced no stderr\n"},
      {"exit 1 with output", "echo out\nprintf '  a\\nb\\nc \\n\\n' >&2\nexit 1", "1",
       "Daemon process exited early with exit code 1",
       "[1] Daemon process stdout:\n    out\n[1] Daemon process stderr:\n    a\n    b\n    c\n"},
      {"only white space", "printf ' \\n\\t\\n'\nexit 1", "1", "Daemon process exited early with exit code 1",
       "[1] Daemon process produced no stdout\n[1] Daemon process produced no stderr\n"},
      // No-break and ideographic spaces are white space too.
      {"only Unicode white space", "printf '\\302\\240\\n\\343\\200\\200'\nexit 1", "1",
       "Daemon process exited early with exit code 1",
       "[1] Daemon process produced no stdout\n[1] Daemon process produced no stderr\n"},
      {"killed", "kill -KILL $$", "1", "Daemon process exited early with signal killed, exit code -1",
       "[1] Daemon process produced no stderr\n"},
      {"terminated", "kill -TERM $$", "0", "Daemon process exited early with signal terminated, exit code -1", ""},
      {"missing program", "/nonexistent/java", "1", "Daemon process exited early with exit code 2",
       "[1] Daemon process stderr:\n    Error executing daemon commandline '/nonexistent/java': no such file or "
       "directory\n"},
      {"verbosity 4", "echo straight through\nexit 3", "4", "Daemon process exited early with exit code 3",
       "straight through\n", false},
  };
  // Numbers the scripts java0, java1 and so on, so each case gets its own file in the shared
  // folder.
  int n = 0;
  for (const auto& c : cases) {
    // An absolute path is used as is, which is how the missing-program case reaches the tool.
    std::string program =
        c.program[0] == '/' ? c.program : script(dir, "java" + std::to_string(n++), "#!/bin/sh\n" + c.program + "\n");
    RunResult r = RunUntilEarlyExitSeen({StartTool(), "-v", c.verbosity, "--bg", "--", program});
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_EQ(r.err, "Unable to execute '" + program + "' as a daemon (" + c.wantCause + ")\n") << c.name;
    // Output is trimmed and indented: the stderr '  a\nb\nc \n\n' is logged as "    a", "    b", "
    // c", with the trailing blank line dropped.
    EXPECT_THAT(r.out, EndsWith(c.wantOut)) << c.name;
    // At verbosity 4 the program's output passes straight through, so no "Daemon process" record
    // may appear at all.
    if (!c.outputLogged) {
      EXPECT_THAT(r.out, Not(HasSubstr("Daemon process"))) << c.name;
    }
  }
}

// The pid the script prints equals the pid of the tool's run, which shows the program took over
// the tool's process.
TEST(ForegroundStartTest, ProgramReplacesTheLauncher) {
  TempDir dir;
  std::string java = script(dir, "java", "#!/bin/sh\necho \"pid $$\"\npwd\numask\nid -g\n");
  std::string work = dir / "work";
  MakeDirs(work);
  struct {
    unsigned gid;
    std::string groupLine;
  } cases[] = {
      {staffGid(), "[3] Set gid and egid to " + std::to_string(staffGid()) + "\n"},
      {0, "[3] Egid is already 0\n"},
  };
  // With gid 0 the egid of a root caller already matches, so the tool logs that instead of setting
  // it.
  for (const auto& c : cases) {
    RunResult r = RunProcess({StartTool(), "-v", "3", "--dir", work, "--umask", "007", "--gid", std::to_string(c.gid),
                              "--", java});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string id = identity(r.pid, 0, c.gid, c.gid);
    EXPECT_EQ(r.out, "[2] Changing to working directory '" + work + "'\n" + c.groupLine +
                         "[3] Process identity: " + id + "\n[3] Real gid set to effective gid (" + id +
                         ")\n[3] Executing [\n        " + java + "\n    ]\npid " + std::to_string(r.pid) + "\n" +
                         work + "\n0007\n" + std::to_string(c.gid) + "\n");
  }
}

// Each setup failure stops the run before any program starts, with exit code 2 and the reason in
// parentheses.
TEST(ForegroundStartTest, FailuresAreFatalWithExitTwo) {
  TempDir dir;
  WriteFile(dir / "file", "");
  struct {
    const char* name;
    std::vector<std::string> argv;
    std::string wantErr;
  } cases[] = {
      {"missing directory", {StartTool(), "--dir", dir / "nope", "--", "/bin/true"},
       "Unable to change working directory to '" + (dir / "nope") + "' (no such file or directory)\n"},
      {"directory is a file", {StartTool(), "--dir", dir / "file", "--", "/bin/true"},
       "Unable to change working directory to '" + (dir / "file") + "' (not a directory)\n"},
      {"missing program", {StartTool(), "--dir", dir.path(), "--", "/nonexistent/java"},
       "Unable to execute '/nonexistent/java' (no such file or directory)\n"},
      {"group refused", AsNobody({StartTool(), "--dir", dir.path(), "--gid", "0", "--", "/bin/true"}),
       "Unable to set effective group to 0 (operation not permitted)\n"},
  };
  for (const auto& c : cases) {
    RunResult r = RunProcess(c.argv);
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_EQ(r.err, c.wantErr) << c.name;
  }
}

// The GUI launcher's case: a set-group-id file run by a user outside the group.
TEST(SetGroupIdStartTest, RealGroupFollowsTheEffectiveOneAndReachesABackgroundProgram) {
  TempDir dir;
  unsigned staff = staffGid();
  std::string tool = dir / "tool";
  // Skipped where the file system ignores the set-group-id bit, because nothing here could then
  // raise the group.
  if (!InstallSetgidCopy(StartTool(), tool, staff)) GTEST_SKIP() << "set-group-id not honoured here";
  // Lets nobody create the recorder's files in dir.
  chmod(dir.path().c_str(), 0777);
  std::string java = script(dir, "java", kRecorder);

  // Run as nobody, the copy starts with egid staff from the bit, and the tool raises the real gid
  // from 65534 to match; the final line is id -rg printing staff.
  RunResult fg = RunProcess(AsNobody({tool, "-v", "3", "--gid", std::to_string(staff), "--", "/usr/bin/id", "-rg"}));
  ASSERT_EQ(fg.exitCode, 0) << fg.err;
  EXPECT_THAT(fg.out, HasSubstr("[3] Egid is already " + std::to_string(staff) + "\n[3] Process identity: " +
                                identity(fg.pid, 65534, 65534, staff) + "\n[3] Real gid set to effective gid (" +
                                identity(fg.pid, 65534, staff, staff) + ")\n"));
  EXPECT_THAT(fg.out, EndsWith("    ]\n" + std::to_string(staff) + "\n"));

  KillFromPidFile killer(dir / "pid");
  RunResult bg = RunProcess(AsNobody({tool, "--bg", "--dir", dir.path(), "--gid", std::to_string(staff), "--", java}),
                            {.setEnv = {{"OUT", dir.path()}}});
  ASSERT_EQ(bg.exitCode, 0) << bg.err;
  ASSERT_FALSE(WaitForFile(dir / "pid").empty());
  std::string g = std::to_string(staff);
  // No --umask was given, so the recorder sees 0022, and both gids being staff shows the raised
  // real group reaches the background program too.
  EXPECT_EQ(ReadFile(dir / "state"), dir.path() + "\n0022\n" + g + "\n" + g + "\n");
}

}  // namespace
}  // namespace hx::test
