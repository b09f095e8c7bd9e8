/*
 * Checks from outside how the executable behaves when installed under none of the three recognised
 * names and started with the marker variable set. Only the value GO_GO_GO makes it read a hand-off
 * frame from descriptor 3 and replace itself with the program named there; the near misses tried
 * all fall through to the ordinary wrong-name exit. Each test writes its frame into a file of
 * CopyFixture's installation and starts the copy through runWithFrame, so the frame arrives on
 * descriptor 3. The tests cover ignored values, every listed read or exec failure ending with exit
 * 2, what the started program inherits, and a set-group-id copy.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <grp.h>

#include "support/handoff.h"
#include "support/installation.h"
#include "support/process.h"
#include "support/tempdir.h"

namespace hx::test {
namespace {

using ::testing::Contains;
using ::testing::Not;
using ::testing::StartsWith;

const char* kWrongName = "Must be invoked as halcyonixcli, halcyonixgui or halcyonixd\n";
const char* kMarker = "_HX_DO_DAEMON_EXEC_";

std::string header(uint32_t n) {
  // Four bytes, most significant first, that the failure cases put in front of a body as its
  // length: header(40) gives the bytes 0, 0, 0, 40.
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
}

// Runs exe with descriptor 3 reading frameFile (and 4 open on /dev/null); none when empty.
RunResult runWithFrame(const std::string& exe, const std::string& frameFile, RunOptions opts) {
  if (frameFile.empty()) return RunProcess({exe}, opts);
  // The shell's exec replaces itself with exe, so the exit code and output are the copy's own; exe
  // and the frame path arrive as $0 and $1 rather than inside the command text.
  return RunProcess({"/bin/sh", "-c", "exec \"$0\" 3<\"$1\" 4>/dev/null", exe, frameFile}, opts);
}

// Any name but the three: an ordinary start then ends with the wrong-name message.
struct CopyFixture : ::testing::Test {
  Installation inst;
  std::string exe = inst.Install("notaname");
  // Each call overwrites the same path in the installation, so the cases of one test share one
  // frame file and run one after another.
  std::string frameFile(const std::string& bytes) {
    std::string path = inst.path("frame");
    WriteFile(path, bytes);
    return path;
  }
};

using DaemonCheckTest = CopyFixture;

TEST_F(DaemonCheckTest, OnlyTheExactValueMakesACopy) {
  // A frame that would print if it were read.
  std::string frame = frameFile(HandoffFrame("/bin/sh", {"sh", "-c", "echo copied"}));
  // Leading or trailing space, lower case, empty and a trailing newline: empty output shows the
  // frame's echo never ran.
  for (const char* value : {"GO_GO_GO ", "go_go_go", "", " GO_GO_GO", "GO_GO_GO\n"}) {
    RunResult r = runWithFrame(exe, frame, {.setEnv = {{kMarker, value}}});
    EXPECT_EQ(r.exitCode, 1) << "[" << value << "]";
    EXPECT_EQ(r.err, kWrongName) << "[" << value << "]";
    EXPECT_EQ(r.out, "") << "[" << value << "]";
  }
}

TEST_F(DaemonCheckTest, CopyFailuresWriteTheirTextAndExitTwo) {
  struct {
    const char* name;
    std::optional<std::string> frame;  // nullopt: descriptor 3 not open
    std::string wantErr;
  } cases[] = {
      {"no descriptor 3", std::nullopt, "Error reading daemon commandline: read |3: bad file descriptor\n"},
      {"empty", "", "Error reading daemon commandline: EOF\n"},
      {"1 byte", std::string(1, '\0'), "Error reading daemon commandline: unexpected EOF\n"},
      {"3 bytes", std::string(3, '\0'), "Error reading daemon commandline: unexpected EOF\n"},
      {"short body", header(40) + "{\"Executable\"", "Error reading daemon commandline: unexpected EOF\n"},
      {"huge length", header(0x7FFFFFFF) + "{}", "Error reading daemon commandline: hand-off frame too large\n"},
      {"missing program", HandoffFrame("/nonexistent/java", {"/nonexistent/java", "-version"}),
       "Error executing daemon commandline '/nonexistent/java': no such file or directory\n"},
      {"NUL in a word", HandoffFrame("/bin/echo", {"echo", std::string("a\0b", 3)}),
       "Error executing daemon commandline '/bin/echo': invalid argument\n"},
  };
  // The 1- and 3-byte frames end inside the four-byte length, the short body ends inside the 40
  // bytes its length promises, and the last two cases get past reading but fail at the exec.
  for (const auto& c : cases) {
    std::string file = c.frame ? frameFile(*c.frame) : "";
    RunResult r = runWithFrame(exe, file, {.setEnv = {{kMarker, "GO_GO_GO"}}});
    EXPECT_EQ(r.exitCode, 2) << c.name;
    EXPECT_EQ(r.err, c.wantErr) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
  }
}

TEST_F(DaemonCheckTest, CopyBecomesTheProgramWithoutMarkerOrHandOffDescriptors) {
  TempDir out;
  // Quotes, a backslash and spaces check that a frame word reaches the program unchanged.
  std::string word = "a \"quoted\" \\ word";
  std::string script =
      "ls -l /proc/$$/fd; tr '\\0' '\\n' < /proc/$$/environ > \"$OUT/env\"; "
      "printf '%s\\n' \"$0\" \"$1\" > \"$OUT/args\"";
  std::string frame = frameFile(HandoffFrame("/bin/sh", {"sh", "-c", script, "zero", word}));
  // The environment is replaced whole, so A=1 and the marker are the only entries the test plants.
  RunResult r = runWithFrame(exe, frame,
                             {.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "A=1",
                                                              "_HX_DO_DAEMON_EXEC_=GO_GO_GO", "OUT=" + out.path()}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Lines(ReadFile(out / "args")), (std::vector<std::string>{"zero", word}));
  auto env = Lines(ReadFile(out / "env"));
  EXPECT_THAT(env, Contains("A=1"));
  EXPECT_THAT(env, Not(Contains(StartsWith("_HX_DO_DAEMON_EXEC_="))));
  // Listed by a child while the shell has no redirection of its own in place.
  EXPECT_EQ(OpenFds(r.out, InheritableFds(), ""), (std::set<int>{0, 1, 2})) << r.out;
}

TEST_F(DaemonCheckTest, SetGroupIdCopyRunsTheFrameWithoutTheBorrowedGroup) {
  TempDir dir;
  unsigned staff = getgrnam("staff")->gr_gid;
  std::string tool = dir / "tool", copy = dir / "notaname";
  if (!InstallSetgidCopy(StartTool(), tool, staff) || !InstallSetgidCopy(exe, copy, staff)) {
    GTEST_SKIP() << "set-group-id not honoured here";
  }
  // The bit takes effect for another user here...
  RunResult ids = RunProcess(AsNobody({tool, "--ids"}));
  // The last of the four ids is staff, showing the bit takes effect here before the copy is judged
  // by it.
  ASSERT_EQ(ids.out, "65534 65534 65534 " + std::to_string(staff) + "\n") << ids.err;
  // ...but a copy invoked by that user does not pass the group on.
  std::string frame = frameFile(HandoffFrame("/usr/bin/id", {"id", "-g"}));
  // setpriv sets both uids and gids and clears supplementary groups, so staff can reach the
  // started program only through the copy's bit.
  RunResult r = RunProcess({"/bin/sh", "-c", std::string("exec ") + kSetpriv +
                                                 " --reuid=65534 --regid=65534 --clear-groups \"$0\" 3<\"$1\"",
                            copy, frame},
                           {.setEnv = {{kMarker, "GO_GO_GO"}}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // id -g prints the effective group, so seeing the caller's own group means the started program
  // did not keep staff.
  EXPECT_EQ(r.out, "65534\n");
}

}  // namespace
}  // namespace hx::test
