// The launchers and the client against the Java stand-ins on the machine's real JVM.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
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

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;

#ifdef HX_STANDIN_JAR
const char* const kJar = HX_STANDIN_JAR;
#else
const char* const kJar = "";
#endif

// The Java home of the java on PATH (bin/java two levels below it); empty when there is none.
std::string javaHome() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path == nullptr ? "" : path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::error_code ec;
    fs::path java = fs::canonical(fs::path(dir.empty() ? "." : dir) / "java", ec);
    if (!ec && access(java.c_str(), X_OK) == 0) return java.parent_path().parent_path().string();
  }
  return "";
}

// A loopback port that was free a moment ago.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

// A process that has ended but waits for a reaper (init here may be slow or never reap)
// counts as gone.
bool alive(int pid) {
  std::string stat = pid > 0 ? ReadFile("/proc/" + std::to_string(pid) + "/stat") : "";
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  char state = stat[close + 2];
  return state != 'Z' && state != 'X';
}

// An installation with the machine's Java home as its runtime and the stand-in jar in lib/.
// Every JVM started for it is killed when it goes (the Installation's own guard).
class RealJvmTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string home = javaHome();
    if (home.empty()) GTEST_SKIP() << "no java on PATH: install a JDK to run the JVM tests";
    if (*kJar == '\0' || access(kJar, R_OK) != 0) {
      GTEST_SKIP() << "the Java stand-ins were not built (no JDK found by CMake)";
    }
    group_ = getgrnam("staff") != nullptr ? "staff" : "root";
    fs::create_directories(inst_.path("qxjre"));
    fs::create_directory_symlink(home, inst_.path("qxjre/jdk"));
    MakeDirs(inst_.path("lib"));
    fs::copy_file(kJar, inst_.path("lib/halcyonix-standin.jar"));
    inst_.Write("conf/webserver.json",
                R"({"Protocol":"http","Address":"127.0.0.1","Port":)" + std::to_string(freePort()) + "}\n");
    // Small heaps: several of these JVMs may run side by side.
    inst_.Write("conf/service.properties", "memory=96\n");
    inst_.Write("conf/qxbackup.properties", "application.memory=96\n");
    inst_.SetupProperties({{"config.dir", inst_.path("conf")}, {"run.dir", inst_.path("run")}, {"group", group_}});
    daemon_ = inst_.Install("halcyonixd");
    cli_ = inst_.Install("halcyonixcli");
  }

  RunResult daemon(const std::vector<std::string>& words) const { return run(daemon_, words); }
  RunResult cli(const std::vector<std::string>& words, const std::string& stdinData = "") const {
    RunOptions opts;
    opts.stdinData = stdinData;
    return run(cli_, words, opts);
  }
  static RunResult run(const std::string& exe, std::vector<std::string> words, const RunOptions& opts = {}) {
    words.insert(words.begin(), exe);
    return RunProcess(words, opts);
  }

  // The pid the started program wrote; 0 when none came.
  int startedPid(const std::string& program = "halcyonixd") const {
    std::string text = WaitForFile(inst_.PidFile(program), 30);
    return text.empty() ? 0 : std::atoi(text.c_str());
  }

  // The JVM takes a moment before it answers; false when it never does.
  bool waitForService() const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (cli({"about"}).exitCode == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // Starts the service in the background and waits until it answers.
  int startService() const {
    RunResult r = daemon({"-b"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    int pid = startedPid();
    EXPECT_GT(pid, 0);
    EXPECT_TRUE(waitForService());
    return pid;
  }

  std::string responseFile(const std::string& name, const std::string& json) {
    inst_.Write(name, json);
    return inst_.path(name);
  }

  Installation inst_;
  std::string group_;
  std::string daemon_;
  std::string cli_;
};

TEST_F(RealJvmTest, ServiceLifecycleInTheBackground) {
  int pid = startService();
  ASSERT_GT(pid, 0);
  const std::string running = "halcyonixd is running as process " + std::to_string(pid) + "\n";

  RunResult r = cli({"about"});
  EXPECT_THAT(r.out, HasSubstr("Version: 1.0.0-demo\n"));
  EXPECT_THAT(r.out, HasSubstr("Java   : 17"));

  r = daemon({"-q"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, running);

  // Without its pid file the program is found in the process table.
  ASSERT_EQ(unlink(inst_.PidFile("halcyonixd").c_str()), 0);
  r = daemon({"-q"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, running);

  for (const auto& words : std::vector<std::vector<std::string>>{{"-b"}, {}}) {
    r = daemon(words);
    EXPECT_EQ(r.exitCode, 6) << testing::PrintToString(words);
    EXPECT_EQ(r.err, "halcyonixd is already running as process " + std::to_string(pid) + "\n");
  }
  EXPECT_EQ(inst_.RunningJavas(), std::vector<int>{pid});

  r = daemon({"-k"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_FALSE(alive(pid));
  r = daemon({"-q"});
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.out, "halcyonixd is not running\n");
  r = cli({"about"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.err, "Service not running\n");
}

TEST_F(RealJvmTest, ForegroundServiceKeepsTheLaunchersPidAndEndsOnSigterm) {
  BackgroundChild launcher({daemon_});
  pid_t child = launcher.pid();
  ASSERT_GT(child, 0);

  EXPECT_EQ(startedPid(), child);
  ASSERT_TRUE(waitForService());
  RunResult r = daemon({"-q"});
  EXPECT_EQ(r.out, "halcyonixd is running as process " + std::to_string(child) + "\n");

  r = daemon({"-k"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  int status = launcher.Wait();
  ASSERT_NE(status, -1);
  // The JVM ends a SIGTERM with its shutdown, as 128 + SIGTERM; never by the forced kill.
  bool onTerm = (WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) ||
                (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(onTerm) << status;
}

// Names in the run folder other than the pid file and its planted link: leftovers of the writer.
std::vector<std::string> strayFiles(const std::string& runDir, const std::vector<std::string>& expected) {
  std::vector<std::string> stray;
  for (const auto& e : fs::directory_iterator(runDir)) {
    std::string name = e.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) stray.push_back(name);
  }
  return stray;
}

// The run folder is writable by the whole group: the program's pid-file writer must not write
// through anything planted there, nor leave its temporary file behind.
TEST_F(RealJvmTest, PidFileWriterFollowsNoPlantedLinkAndLeavesNoTemporary) {
  const std::string pidFile = inst_.PidFile("halcyonixd");
  const std::string runDir = inst_.path("run");

  inst_.Write("victim", "keep\n", 0644);
  MakeDirs(runDir);
  ASSERT_EQ(symlink(inst_.path("victim").c_str(), (pidFile + ".tmp").c_str()), 0);
  int pid = startService();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ReadFile(inst_.path("victim")), "keep\n");
  EXPECT_TRUE(fs::is_symlink(pidFile + ".tmp"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(pidFile)));
  EXPECT_EQ(strayFiles(runDir, {"halcyonixd.pid", "halcyonixd.pid.tmp", "halcyonixd.lock"}), std::vector<std::string>{});
  EXPECT_EQ(daemon({"-k"}).exitCode, 0);

  // The rename onto a non-empty folder fails: the program ends, its temporary file with it.
  fs::remove(pidFile);
  MakeDirs(pidFile + "/keep");
  RunResult r = daemon({});
  EXPECT_NE(r.exitCode, 0);
  EXPECT_EQ(strayFiles(runDir, {"halcyonixd.pid", "halcyonixd.pid.tmp", "halcyonixd.lock"}), std::vector<std::string>{});
}

TEST_F(RealJvmTest, GuiStandInWritesItsPidAndStops) {
  std::string gui = inst_.path("bin/halcyonixgui");
  if (!InstallSetgidCopy(ExePath(), gui, getgrnam(group_.c_str())->gr_gid)) {
    GTEST_SKIP() << "set-group-id bit ignored here";
  }
  RunResult r = run(gui, {"-d", inst_.root(), "-b"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  int pid = startedPid("halcyonixgui");
  ASSERT_GT(pid, 0);
  r = run(gui, {"-d", inst_.root(), "-q"});
  EXPECT_EQ(r.out, "halcyonixgui is running as process " + std::to_string(pid) + "\n");
  r = run(gui, {"-d", inst_.root(), "-k"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(alive(pid));
}

TEST_F(RealJvmTest, AccountCreationThenBackup) {
  ASSERT_GT(startService(), 0);

  RunResult r = cli({"show_account"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "No account configured\n");

  r = cli({"backup"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "No account configured\n");

  std::string answers = responseFile("create.json", R"({
    "storage_platform_address": "storage.example:4443", "group": "demo", "create_key": "demo-create-key",
    "account_name": "demo-account", "gen_account_password": true, "gen_encryption_key": true})");
  r = cli({"-r", answers, "create_account"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Account created\n");
  EXPECT_THAT(r.out, HasSubstr("Creating account"));

  r = cli({"show_account"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Account server: storage.example:4443\nStorage server: storage.example:4443\n"
            "Group         : demo\nName          : demo-account\n");

  r = cli({"backup"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Backup complete\n");
  EXPECT_THAT(r.out, HasSubstr("\rBacking up"));
  EXPECT_THAT(r.out, EndsWith("\r"));

  r = cli({"import", "2021-03-04T05:06:07+02:00", "/Users/me/My Files"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Import complete\n");
  EXPECT_THAT(r.out, HasSubstr("Importing /Users/me/My Files"));
}

TEST_F(RealJvmTest, SettingsAndOtherTasks) {
  ASSERT_GT(startService(), 0);

  RunResult r = cli({"show_remote_tunnel"});
  EXPECT_EQ(r.out, "Remote tunnel disabled\n");
  r = cli({"-r", responseFile("tunnel.json", R"({"remote_tunnel_enabled": "yes",
    "remote_tunnel_access_type": "password", "remote_tunnel_password": "tunnel-secret"})"),
           "remote_tunnel"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Remote tunnel enabled with password authentication\n");
  r = cli({"show_remote_tunnel"});
  EXPECT_EQ(r.out, "Remote tunnel enabled with password authentication\n");
  r = cli({"-r", responseFile("off.json", R"({"remote_tunnel_enabled": "no"})"), "remote_tunnel"});
  EXPECT_EQ(r.out, "Remote tunnel disabled\n");
  r = cli({"show_remote_tunnel"});
  EXPECT_EQ(r.out, "Remote tunnel disabled\n");

  r = cli({"full_system_backup"}, "y\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, EndsWith("Full System Backup enabled\n"));
  r = cli({"show_full_system_backup"});
  EXPECT_EQ(r.out, "Full system backup is enabled\n");

  r = cli({"check_update"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Update check initiated\n");
  r = cli({"insight_scan"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Insight scan task queued\n");

  // The service checks the account fields: a port outside the TCP range is refused.
  auto reconnect = [](const std::string& address) {
    return R"({"storage_platform_address": ")" + address + R"(", "group": "sales", "account_name": "acct",
      "account_password": "pass-1", "encryption_key": "enc-key-1", "restore_workspace": "no"})";
  };
  r = cli({"-r", responseFile("bad.json", reconnect("sp.example:0")), "reconnect_account"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "Error submitting reconnect account (400 Bad Request)\n"
                   "serverPort must be a whole number from 1 to 65535\n");
  r = cli({"show_account"});
  EXPECT_EQ(r.err, "No account configured\n");

  r = cli({"-r", responseFile("good.json", reconnect("sp.example")), "reconnect_account"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "Account reconnected\n");
  r = cli({"show_account"});
  EXPECT_THAT(r.out, HasSubstr("Account server: sp.example:443\n"));
}

}  // namespace
}  // namespace hx::test
