/*
 * Unit tests of how an installed client finds its paths and settings: folder-name and
 * canonical-path helpers, the installation folder, and reading setup.properties,
 * qxbackup.properties and webserver.json into an InstalledClient. They also cover group-id parsing
 * and the preparation of the run folder and the pid file's folder. Errors are compared as exact
 * texts of the form "op path: reason". The run-folder tests capture standard output with the
 * logger at verbosity 3 and compare the logged lines. They chown and expect root-owned folders, so
 * they hold only when run as root.
 */
#include "common/client.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/client_internal.h"
#include "common/fatalError.h"
#include "common/logger.h"
#include "common/monitor.h"
#include "support/installation.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace hx::common {
namespace {

using test::Installation;
using test::TempDir;
using test::WriteFile;

// Temporary paths are compared in resolved form, because getCanonical returns paths with every
// link resolved.
std::string realPath(const std::string& p) {
  char buf[PATH_MAX];
  EXPECT_NE(::realpath(p.c_str(), buf), nullptr) << p;
  return buf;
}

// The tests assume a group named staff. If it is missing, the expectation fails and -1 is
// returned.
int64_t staffGid() {
  struct group* g = ::getgrnam("staff");
  EXPECT_NE(g, nullptr);
  return g != nullptr ? g->gr_gid : -1;
}

std::string errorText(const Error& err) { return err ? err.Text() : "(no error)"; }

// "//a//b/" gives "/a/b": repeated and trailing slashes fold before the last element is dropped.
// ".." elements stay when relative ("../../x" gives "../.."), and ".." above the root stays at the
// root ("/../x" gives "/").
TEST(ClientPaths, ParentDir) {
  struct {
    std::string in, parent;
  } cases[] = {
      {"", "."},           {"/", "/"},        {"a", "."},         {"/a", "/"},
      {"//a//b/", "/a/b"}, {"a/./b/c", "a/b"}, {"../../x", "../.."}, {"/../x", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(parentDir(c.in), c.parent) << c.in;
}

class Canonical : public testing::Test {
 protected:
  // The layout has real/dir, an absolute and a relative link to real, a link inside real that goes
  // up and back into dir, and two links that name each other.
  void SetUp() override {
    root_ = realPath(tmp_.path());
    test::MakeDirs(root_ + "/real/dir");
    WriteFile(root_ + "/file", "x");
    fs::create_directory_symlink(root_ + "/real", root_ + "/abs");
    fs::create_directory_symlink("real", root_ + "/rel");
    fs::create_directory_symlink("../real/dir", root_ + "/real/up");
    fs::create_symlink(root_ + "/loop2", root_ + "/loop1");
    fs::create_symlink(root_ + "/loop1", root_ + "/loop2");
  }
  TempDir tmp_;
  std::string root_;
};

TEST_F(Canonical, ResolvesEveryLink) {
  std::string want = root_ + "/real/dir";
  // ".." applies to the resolved link, not to the text. In "/abs/up/../dir", abs becomes root/real
  // and up becomes root/real/dir, so ".." gives root/real and then dir gives root/real/dir.
  for (std::string in : {"/abs/dir", "/rel/dir/", "/rel/./dir//", "/real/up", "/abs/up/../dir",
                         "//rel/../rel/up"}) {
    auto got = getCanonical(root_ + in);
    ASSERT_TRUE(got.ok()) << in << ": " << errorText(got.error());
    EXPECT_EQ(*got, want) << in;
  }
  auto cwd = getCanonical(".");
  ASSERT_TRUE(cwd.ok());
  EXPECT_EQ(*cwd, realPath("."));
}

// Each error names the element whose lstat failed, with the earlier links already resolved. For
// example, "/abs/missing/x" reports real/missing.
TEST_F(Canonical, FailsWithTheLinkQueryOfTheMissingElement) {
  struct {
    std::string in, want;
  } cases[] = {
      {"/abs/missing/x", "lstat " + root_ + "/real/missing: no such file or directory"},
      {"/nothing", "lstat " + root_ + "/nothing: no such file or directory"},
      {"/file/x", "lstat " + root_ + "/file: not a directory"},
      {"/loop1", "lstat " + root_ + "/loop1: too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    auto got = getCanonical(root_ + c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().Text(), c.want) << c.in;
  }
}

// A link to the executable is followed, and its target's folder two levels up is the installation.
// With suffix Resources, MacOS/halcyonixgui gives Contents/Resources.
TEST(InstallDir, FromTheExecutablesLinkTarget) {
  TempDir tmp;
  std::string root = realPath(tmp.path());
  WriteFile(root + "/inst/bin/halcyonix", "");
  test::MakeDirs(root + "/elsewhere/links");
  fs::create_symlink(root + "/inst/bin/halcyonix", root + "/elsewhere/links/halcyonixcli");
  WriteFile(root + "/App.app/Contents/MacOS/halcyonixgui", "");

  struct {
    std::string exe, suffix, want;
  } cases[] = {
      {"/inst/bin/halcyonix", "", "/inst"},
      {"/elsewhere/links/halcyonixcli", "", "/inst"},
      {"/App.app/Contents/MacOS/halcyonixgui", "Resources", "/App.app/Contents/Resources"},
  };
  for (const auto& c : cases) {
    auto got = installationDirFor(root + c.exe, c.suffix);
    ASSERT_TRUE(got.ok()) << c.exe << ": " << errorText(got.error());
    EXPECT_EQ(*got, root + c.want) << c.exe;
  }
  // An executable that does not exist gives an error.
  EXPECT_FALSE(installationDirFor(root + "/inst/bin/none", "").ok());
}

// With no override, the test binary itself, through /proc/self/exe, is the executable.
TEST(InstallDir, DefaultIsTwoLevelsAboveThisExecutableAndNeedsTheSuffixFolder) {
  std::string want = realPath(fs::path(realPath("/proc/self/exe")).parent_path().parent_path());
  auto dir = getInstallDir("", "");
  ASSERT_TRUE(dir.ok()) << errorText(dir.error());
  EXPECT_EQ(*dir, want);

  auto missing = getInstallDir("", "no-such-folder");
  ASSERT_FALSE(missing.ok());
  // A suffix folder that does not exist fails with lstat's error on that folder.
  EXPECT_EQ(missing.error().Text(), "lstat " + want + "/no-such-folder: no such file or directory");
}

TEST(InstallDir, OverrideIsCanonicalisedWithoutSuffix) {
  Installation inst;
  std::string root = realPath(inst.root());
  TempDir other;
  fs::create_directory_symlink(root, other / "link");
  // An override is resolved through its link, and the Resources suffix is not appended to it.
  auto dir = getInstallDir(other / "link", "Resources");
  ASSERT_TRUE(dir.ok()) << errorText(dir.error());
  EXPECT_EQ(*dir, root);

  auto missing = NewInstalledClient(root + "/missing", "");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "lstat " + root + "/missing: no such file or directory");
}

// An installation whose group exists on every test machine.
class Construction : public testing::Test {
 protected:
  void SetUp() override { root_ = realPath(inst_.root()); }
  // emplace adds group=staff only where the values do not already name a group.
  void setup(std::map<std::string, std::string> values) {
    values.emplace("group", "staff");
    inst_.SetupProperties(values);
  }
  Installation inst_;
  std::string root_;
};

// config.dir is taken as the config folder. The other folders are kept as written, so a relative
// "data" stays relative. log.dir from cfg/qxbackup.properties wins over default.log.dir, and the
// unrelated key is ignored.
TEST_F(Construction, ReadsTheSettingsFiles) {
  setup({{"config.dir", root_ + "/cfg"},
         {"shared.program.data.dir", "data"},
         {"run.dir", "/var/run/x"},
         {"default.log.dir", "deflog"},
         {"unrelated", "y"}});
  inst_.Write("cfg/qxbackup.properties", "log.dir=/logs\n");
  // The "/." is resolved away, so InstallDir equals root_.
  auto c = NewInstalledClient(root_ + "/.", "Resources");
  ASSERT_TRUE(c.ok()) << errorText(c.error());
  EXPECT_EQ(c->InstallDir, root_);
  EXPECT_EQ(c->ConfigDir, root_ + "/cfg");
  EXPECT_EQ(c->DataDir, "data");
  EXPECT_EQ(c->RunDir, "/var/run/x");
  EXPECT_EQ(c->LogDir, "/logs");
  EXPECT_EQ(c->OsGroup, "staff");
  EXPECT_EQ(c->OsGroupId, staffGid());
  EXPECT_EQ(c->BaseUrl, "");
}

// Without config.dir, ConfigDir is the installation folder, and the other absent keys give empty
// strings.
TEST_F(Construction, AbsentAndEmptyKeys) {
  inst_.Write("setup.properties", "group=staff\n");
  auto c = NewInstalledClient(root_, "");
  ASSERT_TRUE(c.ok()) << errorText(c.error());
  EXPECT_EQ(c->ConfigDir, root_);
  EXPECT_EQ(c->DataDir, "");
  EXPECT_EQ(c->RunDir, "");
  EXPECT_EQ(c->LogDir, "");

  // An empty config.dir leaves the other files to the working directory.
  inst_.Write("setup.properties",
              "group=staff\nconfig.dir=\nshared.program.data.dir=\nrun.dir=\ndefault.log.dir=\n");
  auto api = NewInstalledAPIClient("", root_);
  ASSERT_FALSE(api.ok());
  EXPECT_EQ(api.error().Text(), "open webserver.json: no such file or directory");
}

// default.log.dir is used when qxbackup.properties is absent, whether or not its folder exists,
// and also when the file lacks log.dir. An empty log.dir is kept as "". A file standing where a
// folder is needed, or a folder where the file is needed, is an error.
TEST_F(Construction, LogDirFallsBackOnlyWhenTheFileDoesNotExist) {
  struct {
    std::string configDir;
    std::map<std::string, std::string> files;
    std::string want;  // LogDir, or the error's text
    bool ok;
  } cases[] = {
      {"cfg", {{"cfg/other", ""}}, "deflog", true},
      {"nofolder/deeper", {}, "deflog", true},
      {"cfg", {{"cfg/qxbackup.properties", "other=1\n"}}, "deflog", true},
      {"cfg", {{"cfg/qxbackup.properties", "log.dir=\n"}}, "", true},
      {"setup.properties", {}, "open ROOT/setup.properties/qxbackup.properties: not a directory",
       false},
      {"cfg", {{"cfg/qxbackup.properties/x", ""}}, "read ROOT/cfg/qxbackup.properties: is a directory",
       false},
  };
  for (const auto& c : cases) {
    // Each row gets a fresh installation, because the rows write different files.
    Installation inst;
    std::string root = realPath(inst.root());
    inst.SetupProperties({{"group", "staff"},
                          {"config.dir", root + "/" + c.configDir},
                          {"default.log.dir", "deflog"}});
    for (const auto& [rel, content] : c.files) inst.Write(rel, content);
    auto got = NewInstalledClient(root, "");
    std::string want = c.want;
    // ROOT in a row's text stands for that row's resolved root, which is known only at run time.
    if (size_t at = want.find("ROOT"); at != std::string::npos) want.replace(at, 4, root);
    ASSERT_EQ(got.ok(), c.ok) << c.configDir << ": " << errorText(got.error());
    EXPECT_EQ(c.ok ? got->LogDir : got.error().Text(), want) << c.configDir;
  }
}

TEST_F(Construction, SetupPropertiesMustBeReadable) {
  auto missing = NewInstalledClient(root_, "");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "open " + root_ + "/setup.properties: no such file or directory");

  test::MakeDirs(root_ + "/setup.properties");
  // A folder can be opened but not read, so the error comes from read, not open.
  auto folder = NewInstalledClient(root_, "");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().Text(), "read " + root_ + "/setup.properties: is a directory");
}

// Without a group key the name halcyonix is looked up. Empty and unknown names give a FatalError
// with ExitInvalidConfig.
TEST_F(Construction, UnknownGroupsAreFatal) {
  struct {
    std::string setup, want;
  } cases[] = {
      {"", "Unknown group 'halcyonix' specified in setup.properties"},
      {"group=\n", "Unknown group '' specified in setup.properties"},
      {"group=no-such-group-here\n", "Unknown group 'no-such-group-here' specified in setup.properties"},
  };
  // Where halcyonix exists, the first row would succeed, so the test is skipped.
  if (::getgrnam("halcyonix") != nullptr) GTEST_SKIP() << "the default group exists here";
  for (const auto& c : cases) {
    inst_.Write("setup.properties", c.setup);
    auto got = NewInstalledClient(root_, "");
    ASSERT_FALSE(got.ok()) << c.setup;
    const auto* fatal = got.error().As<FatalError>();
    ASSERT_NE(fatal, nullptr) << c.setup;
    EXPECT_EQ(fatal->ExitCode(), ExitInvalidConfig);
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

// One optional sign and decimal digits are accepted, including negatives: "+12" gives 12 and "-3"
// gives -3. An empty text, letters, trailing bytes, two signs, a lone sign, and a value beyond the
// int64 range are all fatal. The second argument is the group name quoted in the message.
TEST(Gid, ParsesDecimalIdsOnly) {
  auto staff = getGid("staff");
  ASSERT_TRUE(staff.ok());
  EXPECT_EQ(*staff, staffGid());
  EXPECT_EQ(*parseGid("+12", "g"), 12);
  EXPECT_EQ(*parseGid("-3", "g"), -3);
  for (std::string bad : {"", "abc", "12x", "+-1", "-", "99999999999999999999"}) {
    auto got = parseGid(bad, "wheel");
    ASSERT_FALSE(got.ok()) << bad;
    ASSERT_NE(got.error().As<FatalError>(), nullptr);
    EXPECT_EQ(got.error().As<FatalError>()->ExitCode(), ExitInvalidConfig);
    EXPECT_EQ(got.error().Text(),
              "Invalid gid '" + bad + "' returned for group 'wheel' specified in setup.properties");
  }
}

TEST(WebServerJson, BaseUrl) {
  struct {
    std::string json, want;
    bool ok;
  } cases[] = {
      {R"({"Protocol":"http","Address":"127.0.0.1","Port":4285})", "http://127.0.0.1:4285/", true},
      {R"({"protocol":"http","address":"127.0.0.1","port":4285})", "http://127.0.0.1:4285/", true},
      {R"({"PORT":1,"port":65535,"Extra":[1,{"a":null}],"Address":null,"address":"h"})",
       "://h:65535/", true},
      {R"({})", "://:0/", true},
      {"null", "://:0/", true},
      {"{\"Protocol\":\"https\",\"Address\":\"h\",\"Port\":0}\n{broken", "https://h:0/", true},
      {"{\"Address\":\"h\xff\"} trailing", "://h\xEF\xBF\xBD:0/", true},
      {"", "EOF", false},
      {"  \n", "EOF", false},
      {R"({"Port":70000})", "cannot unmarshal number 70000 into field Port of type uint16", false},
      {R"({"Port":-1})", "cannot unmarshal number -1 into field Port of type uint16", false},
      {R"({"Port":"4285"})", "cannot unmarshal string into field Port of type uint16", false},
      {R"({"Port":42.5})", "cannot unmarshal number 42.5 into field Port of type uint16", false},
      {R"({"Address":7})", "cannot unmarshal number into field Address of type string", false},
      {R"({"Protocol":true})", "cannot unmarshal bool into field Protocol of type string", false},
      {R"([])", "cannot unmarshal array into value of type ws", false},
      {R"(4285)", "cannot unmarshal number into value of type ws", false},
  };
  for (const auto& c : cases) {
    auto got = baseUrlFromWebServerJson(c.json);
    ASSERT_EQ(got.ok(), c.ok) << c.json << ": " << errorText(got.error());
    EXPECT_EQ(c.ok ? *got : got.error().Text(), c.want) << c.json;
  }
  // A truncated document fails.
  EXPECT_FALSE(baseUrlFromWebServerJson("{\"Port\":").ok());
}

TEST_F(Construction, WebServerJsonOnlyForTheClientWithoutUrl) {
  setup({});
  // Missing: the client without URL fails, the launchers and an override never look.
  auto missing = NewInstalledAPIClient("", root_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "open " + root_ + "/webserver.json: no such file or directory");

  // An override URL is used exactly as given, with no slash added, and webserver.json is not read.
  auto overridden = NewInstalledAPIClient("http://example:1", root_);
  ASSERT_TRUE(overridden.ok()) << errorText(overridden.error());
  EXPECT_EQ(overridden->BaseUrl, "http://example:1");

  inst_.Write("webserver.json", R"({"protocol":"http","address":"localhost","port":8})");
  auto fromFile = NewInstalledAPIClient("", root_);
  ASSERT_TRUE(fromFile.ok()) << errorText(fromFile.error());
  EXPECT_EQ(fromFile->BaseUrl, "http://localhost:8/");

  inst_.Write("webserver.json", "");
  auto empty = NewInstalledAPIClient("", root_);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().Text(), "EOF");
  // With an override, even an empty webserver.json is never read.
  EXPECT_TRUE(NewInstalledAPIClient("https://x/", root_).ok());
  auto launcher = NewInstalledClient(root_, "");
  ASSERT_TRUE(launcher.ok());
  EXPECT_EQ(launcher->BaseUrl, "");
}

class RunDir : public testing::Test {
 protected:
  // umask 077 would leave mkdir at 0700, so the 0775 the tests expect must come from an explicit
  // chmod. Logging at level 3 goes to the captured standard output.
  void SetUp() override {
    client_.OsGroup = "staff";
    client_.OsGroupId = staffGid();
    oldMask_ = ::umask(077);
    InitLogger(3);
    testing::internal::CaptureStdout();
  }
  // Captured output must be taken exactly once per capture; captured_ tells whether log() already
  // took it.
  void TearDown() override {
    if (!captured_) testing::internal::GetCapturedStdout();
    InitLogger(0);
    ::umask(oldMask_);
  }
  std::string log() {
    captured_ = true;
    return testing::internal::GetCapturedStdout();
  }
  InstalledClient client_;
  TempDir tmp_;
  mode_t oldMask_ = 0;
  bool captured_ = false;
};

TEST_F(RunDir, CreatesTheFolderWithGroupAndExactMode) {
  client_.RunDir = tmp_ / "run";
  client_.CreateRunDir();
  EXPECT_EQ(log(), "[3] Created run directory '" + client_.RunDir + "'\n");
  struct stat st;
  ASSERT_EQ(::stat(client_.RunDir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0775u);
  EXPECT_EQ(static_cast<int64_t>(st.st_gid), client_.OsGroupId);
}

// An existing folder logs nothing, has its mode changed from 0700 to 0775 and its group set, and
// keeps its contents.
TEST_F(RunDir, ExistingFolderGetsGroupAndModeOnly) {
  client_.RunDir = tmp_ / "run";
  test::MakeDirs(client_.RunDir, 0700);
  WriteFile(client_.RunDir + "/app.pid", "1");
  client_.CreateRunDir();
  EXPECT_EQ(log(), "");
  struct stat st;
  ASSERT_EQ(::stat(client_.RunDir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0775u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(static_cast<int64_t>(st.st_gid), client_.OsGroupId);
  EXPECT_TRUE(fs::exists(client_.RunDir + "/app.pid"));
}

// Problems are only logged: the call returns nothing, and the run continues.
TEST_F(RunDir, ProblemsAreOnlyLogged) {
  client_.RunDir = "";
  client_.CreateRunDir();
  EXPECT_EQ(log(), "[3] Unable to stat '': open : no such file or directory\n");
}

// Only the last folder is made. With the parent a missing, the stat error names a, and a is not
// created.
TEST_F(RunDir, OnlyOneLevelIsCreated) {
  client_.RunDir = tmp_ / "a/run";
  client_.CreateRunDir();
  std::string p = client_.RunDir;
  EXPECT_EQ(log(), "[3] Unable to stat '" + p + "': open " + tmp_.path() + "/a: no such file or directory\n");
  EXPECT_FALSE(fs::exists(tmp_ / "a"));
}

// Root prepares the run folder and the pid file's folder through descriptors: a link that root
// does not follow leaves the folder it names as it was, and no folder is made inside it.
// TMP/victim stands for a folder of root's that no one else may change, such as /etc.
class FolderPreparation : public RunDir {
 protected:
  // victim is root's 0700 folder, and sticky is world-writable with the sticky bit. safe is root's
  // 0755 folder, users belongs to user 65534, and shared is group-writable. The links to victim
  // differ in owner and in the folder that holds them. victim_ records victim's state for later
  // comparison.
  void SetUp() override {
    RunDir::SetUp();
    t_ = realPath(tmp_.path());
    dir("victim", 0700, 0);
    dir("sticky", 01777, 0);
    dir("safe", 0755, 0);
    dir("users", 0755, 65534);
    dir("shared", 0775, 0);
    dir("sticky/theirs", 0700, 65534);
    link(t_ + "/victim", "sticky/userlink", 65534);
    link(t_ + "/victim", "sticky/rootlink", 0);
    link(t_ + "/victim", "safe/rootlink", 0);
    link("../victim", "safe/rellink", 0);
    link(t_ + "/victim", "users/rootlink", 0);
    ASSERT_EQ(::stat((t_ + "/victim").c_str(), &victim_), 0);
  }
  void dir(const std::string& rel, mode_t mode, uid_t owner) {
    std::string p = t_ + "/" + rel;
    // The folder is made 0700 and then chmodded, so the umask cannot change the intended mode.
    ASSERT_EQ(::mkdir(p.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
    ASSERT_EQ(::chown(p.c_str(), owner, 0), 0);
  }
  void link(const std::string& target, const std::string& rel, uid_t owner) {
    std::string p = t_ + "/" + rel;
    ASSERT_EQ(::symlink(target.c_str(), p.c_str()), 0);
    // lchown sets the owner of the link itself, which the code under test checks, not the owner of
    // its target.
    ASSERT_EQ(::lchown(p.c_str(), owner, 0), 0);
  }
  // The linked-to folder keeps its mode, group and contents.
  void expectVictimUntouched(const std::string& row) {
    struct stat st;
    ASSERT_EQ(::stat((t_ + "/victim").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode, victim_.st_mode) << row;
    EXPECT_EQ(st.st_gid, victim_.st_gid) << row;
    EXPECT_TRUE(fs::is_empty(t_ + "/victim")) << row;
  }
  std::string t_;
  struct stat victim_;
};

TEST_F(FolderPreparation, LinksThatSomeoneElseCouldHavePlacedAreNotFollowed) {
  struct {
    std::string runDir;  // below T
    std::string reason;  // %R the folder, %T the temporary root
  } cases[] = {
      {"sticky/userlink", "%R is a symbolic link"},
      // Even root's own link: the run folder is named as it is, never through a link.
      {"safe/rootlink", "%R is a symbolic link"},
      {"sticky/userlink/run", "not following symbolic link %T/sticky/userlink: it is owned by user 65534"},
      // Missing parents are not made through such a link either.
      {"sticky/userlink/a/run", "not following symbolic link %T/sticky/userlink: it is owned by user 65534"},
      {"sticky/rootlink/run",
       "not following symbolic link %T/sticky/rootlink: its folder may be changed by others than root"},
      // Whoever may change a folder on the way may put a folder of theirs, or a link, where the
      // run folder is looked for, or move root's run folder away.
      {"users/rootlink/run", "not using %T/users: it is owned by user 65534, not root"},
      {"users/run", "not using %T/users: it is owned by user 65534, not root"},
      {"shared/run", "not using %T/shared: others than its owner may change it (mode 0775)"},
      {"sticky/theirs/run",
       "not using %T/sticky/theirs: it is owned by user 65534 in a folder that others may write"},
      // A folder of another user is theirs to set.
      {"users", "%R is owned by user 65534, not root"},
      {"sticky/theirs", "not using %R: it is owned by user 65534 in a folder that others may write"},
  };
  // The output captured since SetUp is taken, so that each row below captures only its own.
  log();
  for (const auto& c : cases) {
    client_.RunDir = t_ + "/" + c.runDir;
    std::string reason = c.reason;
    // Every occurrence of each placeholder is replaced, not only the first.
    for (auto [key, value] : {std::pair<std::string, std::string>{"%R", client_.RunDir}, {"%T", t_}}) {
      for (size_t at; (at = reason.find(key)) != std::string::npos;) reason.replace(at, key.size(), value);
    }
    testing::internal::CaptureStdout();
    client_.CreateRunDir();
    // The same reason is logged twice, once for the group and once for the mode, and nothing is
    // made.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[3] Unable to set run directory '" + client_.RunDir + "' group to 'staff': " + reason + "\n" +
                  "[3] Unable to set run directory '" + client_.RunDir + "' permissions to 0775: " + reason + "\n")
        << c.runDir;
    expectVictimUntouched(c.runDir);

    testing::internal::CaptureStdout();
    // The pid file's folder is RunDir itself, so the same reasons must appear.
    tryCreatePidFileDir(client_.RunDir + "/p.pid", client_.OsGroupId);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[3] Creating PID file directory '" + client_.RunDir + "'\n" +
                  "[3] Unable to change group of PID file directory to " + std::to_string(client_.OsGroupId) +
                  ": " + reason + "\n" + "[3] Unable to change mode of PID file directory to 0775: " + reason +
                  "\n")
        << c.runDir;
    expectVictimUntouched(c.runDir);
  }
  // users keeps mode 0755 and group 0, and no run folder appears inside it.
  struct stat st;
  ASSERT_EQ(::stat((t_ + "/users").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_gid, 0u);
  EXPECT_FALSE(fs::exists(t_ + "/users/run"));
}

TEST_F(FolderPreparation, RootsOwnLinksInRootsOwnFoldersAreFollowed) {
  log();
  // These are root's links in root's 0755 folder: absolute, relative, and with ".." after a link.
  // sticky/run4 lies directly in root's sticky folder, which others may write.
  for (const std::string rel :
       {"safe/rootlink/run", "safe/rellink/run2", "safe/rootlink/../victim/run3", "sticky/run4"}) {
    client_.RunDir = t_ + "/" + rel;
    testing::internal::CaptureStdout();
    client_.CreateRunDir();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[3] Created run directory '" + client_.RunDir + "'\n")
        << rel;
    struct stat st;
    // lstat shows a real folder in place, not a link.
    ASSERT_EQ(::lstat(client_.RunDir.c_str(), &st), 0) << rel;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << rel;
    EXPECT_EQ(st.st_mode & 07777, 0775u) << rel;
    EXPECT_EQ(static_cast<int64_t>(st.st_gid), client_.OsGroupId) << rel;
  }
  // The pid file's folder gets its missing parents the same way; only the last one is set.
  testing::internal::CaptureStdout();
  // b is made through rootlink inside victim. Only b gets 0775 and the group; a keeps the 0700
  // that umask 077 leaves.
  tryCreatePidFileDir(t_ + "/safe/rootlink/a/b/p.pid", client_.OsGroupId);
  testing::internal::GetCapturedStdout();
  struct stat st;
  ASSERT_EQ(::stat((t_ + "/victim/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0775u);
  ASSERT_EQ(::stat((t_ + "/victim/a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

}  // namespace
}  // namespace hx::common
