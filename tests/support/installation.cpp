/*
 * Lays out test installations in a temporary directory: copies of the test executable under bin/,
 * a java script at qxjre/jre/bin/java, and a setup.properties naming the config folder, the run
 * folder and the group. Processes are found by scanning /proc command lines for /bin/java together
 * with the pid-file property pointing inside this directory; the destructor kills all of them.
 */
#include "support/installation.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/process.h"

namespace fs = std::filesystem;

namespace hx::test {

// Answers -version, takes the pid-file path from the property, records its arguments, umask and
// effective and real group beside it, publishes its pid by rename so the pid file appears only
// when whole, and exits 0 on SIGTERM.
const char* const kStandInJava = R"(#!/bin/sh
if [ "$1" = "-version" ]; then echo 'java version "17" (stand-in)'; exit 0; fi
pidfile=
for a in "$@"; do
  case "$a" in -Dcom.corvane.pidFile=*) pidfile=${a#-Dcom.corvane.pidFile=} ;; esac
done
printf '%s\n' "$@" > "$pidfile.args"
{ umask; id -g; id -gr; } > "$pidfile.state"
echo $$ > "$pidfile.tmp" && mv "$pidfile.tmp" "$pidfile"
trap 'exit 0' TERM
while :; do sleep 0.1; done
)";

// Passes the -version probe but fails any real run with status 1.
const char* const kFailingJava = R"(#!/bin/sh
if [ "$1" = "-version" ]; then exit 0; fi
echo 'no main class' >&2
exit 1
)";

#ifdef HX_THREADED_JAVA_PATH
std::string ThreadedJava(const std::string& mode) {
  // Apart from -version, the script execs the helper with the mode, its own path and every
  // argument, so the pid stays the script's.
  return "#!/bin/sh\nif [ \"$1\" = \"-version\" ]; then echo 'java version \"17\" (stand-in)'; exit 0; fi\n"
         "exec " HX_THREADED_JAVA_PATH " " + mode + " \"$0\" \"$@\"\n";
}
#endif

Installation::Installation() { MakeDirs(dir_ / "bin"); }

Installation::~Installation() { KillStandIns(); }

std::string Installation::Install(const std::string& name) { return InstallAt("bin/" + name); }

std::string Installation::InstallAt(const std::string& rel) {
  std::string dst = dir_ / rel;
  MakeDirs(fs::path(dst).parent_path());
  PlaceExecutable(ExePath(), dst);
  return dst;
}

void Installation::SetupProperties(const std::map<std::string, std::string>& values) {
  std::string text;
  for (const auto& [k, v] : values) text += k + "=" + v + "\n";
  Write("setup.properties", text);
}

void Installation::Write(const std::string& rel, const std::string& content, mode_t mode) {
  WriteFile(dir_ / rel, content, mode);
}

void Installation::LayOutLauncher(const std::string& rel, const std::string& group, const std::string& java,
                                  const std::map<std::string, std::string>& extra) {
  // An empty rel lays the launcher out at the top; run.dir always names the top-level run folder,
  // and entries in extra override the three defaults.
  std::string base = rel.empty() ? "" : rel + "/";
  Write(base + "qxjre/jre/bin/java", java, 0755);
  Write(base + "lib/app.jar", "");
  MakeDirs(dir_ / (base + "conf"));
  std::map<std::string, std::string> props{
      {"config.dir", dir_ / (base + "conf")}, {"run.dir", dir_ / "run"}, {"group", group}};
  for (const auto& [k, v] : extra) props[k] = v;
  std::string text;
  for (const auto& [k, v] : props) text += k + "=" + v + "\n";
  Write(base + "setup.properties", text);
}

namespace {

std::string commandLine(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int parentOf(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces or ')', so parsing resumes after the last ')',
  // where the state and then the parent pid follow.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  int ppid = 0;
  rest >> state >> ppid;
  return ppid;
}

}  // namespace

// A stand-in forks for every pause; until the child execs it shows its parent's command
// line, so children of a match are left out.
std::vector<int> Installation::RunningJavas() const {
  std::vector<int> all = matchingProcesses();
  std::vector<int> pids;
  for (int pid : all) {
    // A match whose parent is also a match is dropped, so a script 100 with a forked child 101
    // still showing its command line yields only 100.
    if (std::find(all.begin(), all.end(), parentOf(pid)) == all.end()) pids.push_back(pid);
  }
  return pids;
}

std::vector<int> Installation::matchingProcesses() const {
  std::vector<int> pids;
  // The trailing slash keeps a sibling directory whose path starts with this one from matching.
  std::string mark = "-Dcom.corvane.pidFile=" + dir_.path() + "/";
  DIR* d = opendir("/proc");
  if (d == nullptr) return pids;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string cmd = commandLine(e->d_name);
    if (cmd.find("/bin/java") != std::string::npos && cmd.find(mark) != std::string::npos) {
      pids.push_back(std::atoi(e->d_name));
    }
  }
  closedir(d);
  return pids;
}

void Installation::KillStandIns() const {
  for (int pid : matchingProcesses()) kill(pid, SIGKILL);
  // Bounded: a killed program leaves the table once its parent (init, or a test) reaps it.
  for (int i = 0; i < 50 && !matchingProcesses().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace hx::test
