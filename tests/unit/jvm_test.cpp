#include "common/jvm.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fatalError.h"
#include "common/logger.h"
#include "support/tempdir.h"

namespace hx::common {
namespace {

using test::TempDir;
using test::WriteFile;

enum class Java { Valid, Fails, NotExecutable, NotAProgram };

// A runtime home whose bin/java is a shell script standing in for the real program.
void MakeJre(const std::string& home, Java kind = Java::Valid) {
  switch (kind) {
    case Java::Valid:
      WriteFile(home + "/bin/java", "#!/bin/sh\necho \"version $1\" >&2\n", 0755);
      break;
    case Java::Fails:
      WriteFile(home + "/bin/java", "#!/bin/sh\necho broken\nexit 1\n", 0700);
      break;
    case Java::NotExecutable:
      WriteFile(home + "/bin/java", "#!/bin/sh\ntouch \"$0.ran\"\n", 0644);
      break;
    case Java::NotAProgram:
      WriteFile(home + "/bin/java", "no interpreter line\n", 0755);
      break;
  }
}

// Runs f with verbosity 3 and returns what it logged.
template <class F>
std::string Logged(F f) {
  testing::internal::CaptureStdout();
  InitLogger(3);
  f();
  InitLogger(0);
  return testing::internal::GetCapturedStdout();
}

int ExitCodeOf(const Result<std::string>& r) { return ExitCodeFor(r.error()); }

TEST(JvmTest, ValidJreProbesAndLogs) {
  TempDir t;
  MakeJre(t / "jre");
  bool valid = false;
  std::string log = Logged([&] { valid = isValidJre(t / "jre"); });
  EXPECT_TRUE(valid);
  std::string java = t / "jre/bin/java";
  EXPECT_EQ(log, "[2] Testing for JRE at '" + t / "jre" + "'\n" +
                     "[3] '" + java + " -version' output 'version -version\n'\n" +
                     "[1] '" + t / "jre" + "' looks like a valid JRE\n");
}

TEST(JvmTest, InvalidJreSaysWhy) {
  TempDir t;
  MakeJre(t / "fails", Java::Fails);
  MakeJre(t / "noexec", Java::NotExecutable);
  MakeJre(t / "badformat", Java::NotAProgram);
  test::MakeDirs(t / "missing/bin");
  WriteFile(t / "binfile/bin", "not a folder");
  struct {
    std::string home, wantLine;
  } cases[] = {
      {"fails", "[3] '" + t / "fails/bin/java" + "' failed with error 'exit status 1' and output 'broken\n'\n"},
      // The kernel refuses to run it: a failure to start, not an exit status.
      {"badformat", "[3] '" + t / "badformat/bin/java" + "' failed with error 'fork/exec " +
                        t / "badformat/bin/java" + ": exec format error' and output ''\n"},
      {"noexec", "[1] '" + t / "noexec" + "' is not a valid JRE - '" + t / "noexec/bin/java" +
                     "' is not executable\n"},
      {"missing", "[1] '" + t / "missing" + "' is not a valid JRE - '" + t / "missing/bin/java" +
                      "' does not exist\n"},
      // Only a missing file counts as missing; other stat failures are reported as such.
      {"binfile", "[1] '" + t / "binfile" + "' is not a valid JRE - unable to stat '" + t / "binfile/bin/java" +
                      "': stat " + t / "binfile/bin/java" + ": not a directory\n"},
  };
  for (const auto& c : cases) {
    bool valid = true;
    std::string log = Logged([&] { valid = isValidJre(t / c.home); });
    EXPECT_FALSE(valid) << c.home;
    EXPECT_NE(log.find(c.wantLine), std::string::npos) << c.home << "\n" << log;
    EXPECT_EQ(log.find("looks like"), std::string::npos) << c.home;
  }
  // No probe of a file without an execute bit.
  EXPECT_NE(access((t / "noexec/bin/java.ran").c_str(), F_OK), 0);
}

TEST(JvmTest, AnyExecuteBitPasses) {
  TempDir t;
  for (mode_t mode : {0700, 0710, 0701, 0755}) {
    MakeJre(t / "jre");
    chmod((t / "jre/bin/java").c_str(), mode);
    EXPECT_TRUE(isValidJre(t / "jre")) << std::oct << mode;
  }
}

TEST(JvmTest, NamedRuntimeFolder) {
  TempDir t;
  MakeJre(t / "mine");
  MakeJre(t / "inst/qxjre/jre");
  // The named folder wins without looking at qxjre, even when it is missing.
  auto got = GetJavaExecutable(t / "mine/", t / "nowhere");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, t / "mine/bin/java");

  MakeJre(t / "bad", Java::Fails);
  got = GetJavaExecutable(t / "bad", t / "inst");
  EXPECT_EQ(got.error().Text(), "'" + t / "bad" + "' is not a valid JRE");
  EXPECT_EQ(ExitCodeOf(got), ExitAborted);
}

TEST(JvmTest, ScanChoosesDescendingDepthFirst) {
  struct {
    std::vector<std::string> homes;
    std::string want;
  } cases[] = {
      {{"jre-a", "jre-b"}, "jre-b"},
      {{"jdk-11", "jdk-17"}, "jdk-17"},
      {{"Zulu", "_local"}, "_local"},
      {{"a", "z/x"}, "z/x"},
      {{"z", "z/y"}, "z"},
      // A folder that leads to nothing hands over to the next name.
      {{"a/jre"}, "a/jre"},
  };
  for (const auto& c : cases) {
    TempDir t;
    for (const auto& h : c.homes) MakeJre(t / ("qxjre/" + h));
    test::MakeDirs(t / "qxjre/zz-empty/deeper");
    WriteFile(t / "qxjre/zzz-file", "");
    auto got = GetJavaExecutable("", t.path());
    ASSERT_TRUE(got.ok()) << c.want << ": " << got.error().Text();
    EXPECT_EQ(*got, t / ("qxjre/" + c.want + "/bin/java"));
  }
}

TEST(JvmTest, ScanFollowsLinksToFoldersOnly) {
  TempDir t;
  MakeJre(t / "elsewhere/jre");
  MakeJre(t / "inst/qxjre/a");
  test::MakeDirs(t / "inst/qxjre");
  ASSERT_EQ(symlink((t / "elsewhere/jre").c_str(), (t / "inst/qxjre/link").c_str()), 0);
  ASSERT_EQ(symlink((t / "elsewhere/jre/bin/java").c_str(), (t / "inst/qxjre/zfile").c_str()), 0);
  auto got = GetJavaExecutable("", t / "inst");
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, t / "inst/qxjre/link/bin/java");
}

TEST(JvmTest, ScanEntersEachFolderOnceByTheFirstPathToIt) {
  struct {
    std::vector<std::pair<std::string, std::string>> links;  // path below qxjre, target
    std::string want, skipped;
  } cases[] = {
      // Links back to qxjre, taken before the runtime: found by its own path, not through them.
      {{{"z/up1", ".."}, {"z/up2", ".."}}, "jre", "z/up2"},
      // A link reached before the folder it names reports its own path.
      {{{"z/rt", "../jre"}}, "z/rt", ""},
      // A folder searched in vain through one link is not searched again through another.
      {{{"z/x", "../m"}, {"y", "m"}}, "jre", "y"},
  };
  for (const auto& c : cases) {
    TempDir t;
    MakeJre(t / "qxjre/jre");
    test::MakeDirs(t / "qxjre/m/deeper");
    for (const auto& [at, target] : c.links) {
      test::MakeDirs(std::filesystem::path(t / ("qxjre/" + at)).parent_path());
      ASSERT_EQ(symlink(target.c_str(), (t / ("qxjre/" + at)).c_str()), 0) << at;
    }
    std::string found;
    std::string log = Logged([&] {
      auto got = GetJavaExecutable("", t.path());
      found = got.ok() ? *got : got.error().Text();
    });
    EXPECT_EQ(found, t / ("qxjre/" + c.want + "/bin/java"));
    if (!c.skipped.empty()) {
      EXPECT_NE(log.find("[3] Skipping '" + t / ("qxjre/" + c.skipped) + "': folder already searched\n"),
                std::string::npos)
          << c.want << ": " << log;
    }
  }
}

// A runtime right in qxjre is never a candidate by itself, but a link back to qxjre makes
// it one, once; the folder is not searched again through the link.
TEST(JvmTest, LinkBackToQxjreTestsItOnce) {
  TempDir t;
  MakeJre(t / "qxjre");
  test::MakeDirs(t / "qxjre/z");
  ASSERT_EQ(symlink("..", (t / "qxjre/z/up1").c_str()), 0);
  ASSERT_EQ(symlink("..", (t / "qxjre/z/up2").c_str()), 0);
  auto got = GetJavaExecutable("", t.path());
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, t / "qxjre/z/up2/bin/java");
}

// A folder that cannot be opened ends the search of the level that meets it, each time it is
// met, and never counts as searched.
TEST(JvmDeathTest, UnopenableFolderEndsItsLevelEachTimeItIsMet) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  TempDir t;
  ASSERT_EQ(::chmod(t.path().c_str(), 0755), 0);
  test::MakeDirs(t / "locked");
  ASSERT_EQ(::chmod((t / "locked").c_str(), 0700), 0);
  for (const char* level : {"qxjre/q", "qxjre/p"}) {
    test::MakeDirs(t / level);
    ASSERT_EQ(symlink((t / "locked").c_str(), (t / (std::string(level) + "/x")).c_str()), 0);
  }
  MakeJre(t / "qxjre/p/w");  // after p/x, so never reached
  MakeJre(t / "qxjre/a");
  auto asNobody = [&] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(99);
    }
    auto got = GetJavaExecutable("", t.path());
    std::fprintf(stderr, "%s\n", got.ok() ? got->c_str() : got.error().Text().c_str());
    ::_exit(0);
  };
  EXPECT_EXIT(asNobody(), testing::ExitedWithCode(0), "^" + t / "qxjre/a/bin/java" + "\n$");
}

TEST(JvmTest, ScanFailures) {
  TempDir t;
  test::MakeDirs(t / "empty/qxjre");
  MakeJre(t / "direct/qxjre");  // a runtime right in qxjre is never a candidate
  MakeJre(t / "broken/qxjre/jre", Java::Fails);
  WriteFile(t / "filejre/qxjre", "");
  WriteFile(t / "fileinst", "");
  test::MakeDirs(t / "fifojre");
  ASSERT_EQ(::mkfifo((t / "fifojre/qxjre").c_str(), 0644), 0);
  struct {
    std::string inst, text;
    int code;
  } cases[] = {
      {t / "none", "Unable to find valid JRE (open " + t / "none/qxjre" + ": no such file or directory)", 3},
      {t / "fileinst", "Unable to find valid JRE (open " + t / "fileinst/qxjre" + ": not a directory)", 3},
      {t / "filejre", "readdirent " + t / "filejre/qxjre" + ": not a directory", 2},
      // Opened without waiting for a writer, then refused as a regular file is.
      {t / "fifojre", "readdirent " + t / "fifojre/qxjre" + ": not a directory", 2},
      {t / "empty", "Invalid JRE directory", 2},
      {t / "direct", "Invalid JRE directory", 2},
      {t / "broken", "Invalid JRE directory", 2},
  };
  for (const auto& c : cases) {
    auto got = GetJavaExecutable("", c.inst);
    ASSERT_FALSE(got.ok()) << c.inst;
    EXPECT_EQ(got.error().Text(), c.text);
    EXPECT_EQ(ExitCodeOf(got), c.code) << c.inst;
  }
}

TEST(JvmTest, ScanLogsWhyQxjreCannotBeOpened) {
  TempDir t;
  WriteFile(t / "fileinst", "");
  std::string log = Logged([&] { (void)scanForJre(t / "none"); });
  EXPECT_EQ(log, "[1] JRE directory '" + t / "none/qxjre" + "' not found\n");
  log = Logged([&] { (void)scanForJre(t / "fileinst"); });
  EXPECT_EQ(log, "[1] Error scanning for JRE: open " + t / "fileinst/qxjre" + ": not a directory\n");
}

}  // namespace
}  // namespace hx::common
