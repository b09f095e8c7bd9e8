/*
 * Tests how the daemon and GUI launchers read the heap size and JVM args from properties files,
 * list jars for the classpath and assemble the java argument list. Table-driven cases each write
 * files into a fresh TempDir, call the parser and compare either the parsed fields or the error
 * text and exit code. The classpath tests build a lib folder and derive the expected order from
 * the folder listing itself. The argument-list tests check the exact order of the words that
 * buildJvmArgs produces.
 */
#include "common/javacmd.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>

#include "common/fatalError.h"
#include "daemon/javacmd.h"
#include "gui/javacmd.h"
#include "support/tempdir.h"

namespace hx {
namespace {

using common::ExitCodeFor;
using common::FatalError;
using test::TempDir;
using test::WriteFile;
using Words = std::vector<std::string>;

// One table row: the file contents to write, then either the expected heap and args, or the
// expected error text when err is non-empty, in which case heap and args are not checked.
// ServiceProperties writes only heapFile, as service.properties, which holds both keys.
struct PropsCase {
  std::optional<std::string> heapFile, argsFile;  // contents; nullopt: no such file
  int64_t heap;
  Words args;
  std::string err;  // fatal message, exit code 2
};

// A nullopt content leaves the file absent, so "no file" and "empty file" stay distinct cases.
void WriteIf(const std::string& path, const std::optional<std::string>& content) {
  if (content) WriteFile(path, *content);
}

TEST(JavaCmdTest, ServiceProperties) {
  // The heap defaults to 512 when the file or key is missing or its value is empty. The value must
  // be plain decimal that fits int64, with an optional sign and leading zeros allowed; 0 and -5
  // pass with no range check. jvm.args is split into words with quotes grouping, and an unclosed
  // quote fails.
  PropsCase cases[] = {
      {std::nullopt, {}, 512, {}, ""},
      {"", {}, 512, {}, ""},
      {"memory=\n", {}, 512, {}, ""},
      {"memory=2048\n", {}, 2048, {}, ""},
      {"memory=0512\n", {}, 512, {}, ""},
      {"memory=+64\n", {}, 64, {}, ""},
      {"memory=0\n", {}, 0, {}, ""},
      {"memory=-5\n", {}, -5, {}, ""},
      {"memory=9223372036854775807\n", {}, INT64_MAX, {}, ""},
      {"memory=512m\n", {}, 0, {}, "Invalid heap size '512m' in service.properties"},
      {"memory=1.5\n", {}, 0, {}, "Invalid heap size '1.5' in service.properties"},
      {"memory=9223372036854775808\n", {}, 0, {}, "Invalid heap size '9223372036854775808' in service.properties"},
      {"memory=512 \n", {}, 0, {}, "Invalid heap size '512 ' in service.properties"},
      {"memory=1_000\n", {}, 0, {}, "Invalid heap size '1_000' in service.properties"},
      {"memory=+-1\n", {}, 0, {}, "Invalid heap size '+-1' in service.properties"},
      {"memory=-\n", {}, 0, {}, "Invalid heap size '-' in service.properties"},
      {"jvm.args=-Dfoo=bar -XX:+UseG1GC\n", {}, 512, {"-Dfoo=bar", "-XX:+UseG1GC"}, ""},
      {"jvm.args=-Dname=\"a b\" '-Dc=d e'\n", {}, 512, {"-Dname=a b", "-Dc=d e"}, ""},
      {"jvm.args=\\  \\t\n", {}, 512, {}, ""},
      {"jvm.args=-Da='x\n", {}, 512, {}, "Invalid JVM args '-Da='x' in service.properties"},
      // The heap size is read first.
      {"memory=x\njvm.args=\"\n", {}, 0, {}, "Invalid heap size 'x' in service.properties"},
  };
  // A fresh TempDir per case keeps files written for earlier rows out of later ones.
  for (const auto& c : cases) {
    TempDir t;
    WriteIf(t / "service.properties", c.heapFile);
    auto got = daemon::parseServiceProperties(t.path());
    std::string label = c.heapFile.value_or("<none>");
    if (!c.err.empty()) {
      ASSERT_FALSE(got.ok()) << label;
      EXPECT_EQ(got.error().Text(), c.err) << label;
      // Content errors are FatalError and map to ExitError, unlike the plain load failures checked
      // in PropertiesLoadErrors.
      EXPECT_NE(got.error().As<FatalError>(), nullptr) << label;
      EXPECT_EQ(ExitCodeFor(got.error()), common::ExitError) << label;
      continue;
    }
    // got.error() is streamed only when the assertion fails, so it is never read from a successful
    // result.
    ASSERT_TRUE(got.ok()) << label << ": " << got.error().Text();
    EXPECT_EQ(got->maxHeapSize, c.heap) << label;
    EXPECT_EQ(got->customJvmArgs, c.args) << label;
  }
}

TEST(JavaCmdTest, GuiProperties) {
  // The GUI reads the heap from qxbackup.properties under application.memory, with a default of
  // 1024, and the JVM args only from gui.properties. As the fourth row shows, jvm.args in the heap
  // file and memory in the args file are ignored.
  PropsCase cases[] = {
      {std::nullopt, std::nullopt, 1024, {}, ""},
      {"application.memory=1536\n", std::nullopt, 1536, {}, ""},
      {std::nullopt, "jvm.args=-Dx=1\n", 1024, {"-Dx=1"}, ""},
      {"application.memory=64\njvm.args=-Dno\n", "memory=7\njvm.args=-Dyes\n", 64, {"-Dyes"}, ""},
      {"application.memory=1,5\n", std::nullopt, 0, {}, "Invalid heap size '1,5' in qxbackup.properties"},
      {std::nullopt, "jvm.args=\"open\n", 0, {}, "Invalid JVM args '\"open' in gui.properties"},
  };
  for (const auto& c : cases) {
    TempDir t;
    WriteIf(t / "qxbackup.properties", c.heapFile);
    WriteIf(t / "gui.properties", c.argsFile);
    auto got = gui::parseGuiProperties(t.path());
    std::string label = c.heapFile.value_or("<none>") + " | " + c.argsFile.value_or("<none>");
    if (!c.err.empty()) {
      ASSERT_FALSE(got.ok()) << label;
      EXPECT_EQ(got.error().Text(), c.err) << label;
      EXPECT_EQ(ExitCodeFor(got.error()), common::ExitError) << label;
      continue;
    }
    ASSERT_TRUE(got.ok()) << label << ": " << got.error().Text();
    EXPECT_EQ(got->maxHeapSize, c.heap) << label;
    EXPECT_EQ(got->customJvmArgs, c.args) << label;
  }
}

TEST(JavaCmdTest, PropertiesLoadErrors) {
  TempDir t;
  // A missing configuration folder is as good as missing files.
  auto svc = daemon::parseServiceProperties(t / "no/conf");
  ASSERT_TRUE(svc.ok());
  EXPECT_EQ(svc->maxHeapSize, 512);

  // Any other load failure comes back unchanged.
  test::MakeDirs(t / "svc/service.properties");
  // A directory where the file should be gives a read error that is passed through unchanged, not
  // wrapped as FatalError.
  svc = daemon::parseServiceProperties(t / "svc");
  ASSERT_FALSE(svc.ok());
  EXPECT_EQ(svc.error().Text(), "read " + t / "svc/service.properties" + ": is a directory");
  EXPECT_EQ(svc.error().As<FatalError>(), nullptr);

  test::MakeDirs(t / "gui1/qxbackup.properties");
  WriteFile(t / "gui1/gui.properties", "jvm.args=-Dx\n");
  // A load failure in either GUI file, the heap file here and the args file below, fails the whole
  // parse.
  EXPECT_FALSE(gui::parseGuiProperties(t / "gui1").ok());
  WriteFile(t / "gui2/qxbackup.properties", "application.memory=5\n");
  test::MakeDirs(t / "gui2/gui.properties");
  EXPECT_FALSE(gui::parseGuiProperties(t / "gui2").ok());
}

TEST(JavaCmdTest, Classpath) {
  TempDir t;
  // Only top-level names ending in .jar count, matched regardless of case and including a hidden
  // file and the directory dir.jar. notes.txt and old/x.jar are left out.
  for (const char* f : {"lib/b.jar", "lib/A.JAR", "lib/notes.txt", "lib/.hidden.Jar", "lib/old/x.jar"}) {
    WriteFile(t / f, "");
  }
  test::MakeDirs(t / "lib/dir.jar");
  // Expected in listing order, which is whatever the folder yields.
  Words want;
  // The expected list is built in the same directory_iterator order rather than sorted, so the
  // test holds whatever order the filesystem yields.
  for (const auto& e : std::filesystem::directory_iterator(t / "lib")) {
    std::string name = e.path().filename().string();
    if (name != "notes.txt" && name != "old") want.push_back("lib/" + name);
  }
  ASSERT_EQ(want.size(), 4u);
  auto got = daemon::getClasspath(t.path(), t.path());
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, want);
  EXPECT_EQ(gui::getClasspath(t.path(), t.path()).value(), want);

  // With the working folder one level up, every entry gains the temp folder's own name as a
  // prefix, so paths are made relative to the second argument. The trailing slash on the first
  // argument does not change the result.
  auto fromParent = common::GetClasspath(t.path() + "/", t / "..");
  ASSERT_TRUE(fromParent.ok());
  std::string base = std::filesystem::path(t.path()).filename().string();
  EXPECT_EQ(fromParent->front(), base + "/" + want.front());
}

TEST(JavaCmdTest, ClasspathEmptyAndMissing) {
  TempDir t;
  test::MakeDirs(t / "empty/lib");
  WriteFile(t / "empty/lib/readme", "");
  auto got = daemon::getClasspath(t / "empty", t / "empty");
  ASSERT_TRUE(got.ok());
  EXPECT_TRUE(got->empty());

  // A missing lib folder is an error prefixed "Error building classpath" with ExitError, while an
  // existing folder with no jars yields an empty list.
  got = daemon::getClasspath(t / "none", t / "none");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "Error building classpath: open " + t / "none/lib" + ": no such file or directory");
  EXPECT_EQ(ExitCodeFor(got.error()), common::ExitError);

  WriteFile(t / "one/lib/a.jar", "");
  // A relative base cannot be related to the absolute jar path, so the relative-path step fails
  // under the same prefix.
  got = daemon::getClasspath(t / "one", "relative");
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "Error building classpath: Rel: can't make " + t / "one/lib/a.jar" + " relative to relative");
}

TEST(JavaCmdTest, ServiceArgumentList) {
  std::string inst = "/Library/X";
  // Order: standard args, custom args, -Xmx from the heap in megabytes, pid file, library path,
  // classpath joined with ':', main class, then the program's own args. The custom -Xmx2g is kept
  // and comes before the computed -Xmx512m.
  auto args = daemon::buildJvmArgs(inst + "/lib", "/var/run/x/halcyonixd.pid", daemon::mainClass(), 512,
                                   {"lib/a.jar", "lib/b.jar"}, daemon::standardJvmArgs(inst),
                                   {"-Dfoo=bar", "-Xmx2g"}, {"-x", "1"});
  EXPECT_EQ(args, (Words{"-Djava.awt.headless=true", "-Dfoo=bar", "-Xmx2g", "-Xmx512m",
                         "-Dcom.corvane.pidFile=/var/run/x/halcyonixd.pid",
                         "-Djava.library.path=/Library/X/lib", "-classpath", "lib/a.jar:lib/b.jar",
                         "com.pennaro.agentservice.Start", "-x", "1"}));
}

TEST(JavaCmdTest, GuiArgumentList) {
  std::string inst = "/Applications/X.app/Contents/Resources/";
  // An empty jar list still produces "-classpath" followed by an empty word. The trailing slash of
  // inst is not doubled in the splash path.
  auto args = gui::buildJvmArgs("/Applications/X.app/Contents/Resources/lib", "run/halcyonixgui.pid",
                                gui::mainClass(), -1, {}, gui::standardJvmArgs(inst), {}, {});
  EXPECT_EQ(args, (Words{"-splash:/Applications/X.app/Contents/Resources/brand/images/splash.gif",
                         "-Xmx-1m", "-Dcom.corvane.pidFile=run/halcyonixgui.pid",
                         "-Djava.library.path=/Applications/X.app/Contents/Resources/lib", "-classpath", "",
                         "com.pennaro.agentconsole.boot.GuiMain"}));
}

}  // namespace
}  // namespace hx
