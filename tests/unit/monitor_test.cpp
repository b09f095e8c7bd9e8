#include "common/monitor.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <thread>

#include "common/fatalError.h"
#include "common/fd.h"
#include "common/fileio.h"
#include "common/logger.h"
#include "common/proc_table.h"
#include "support/tempdir.h"

extern char** environ;

namespace hx::common {
namespace {

using hx::test::TempDir;
using hx::test::WriteFile;

const char* kProperty = "-Dcom.corvane.pidFile=";

// For tests about anything but the owner: the test's children run as root or as its user.
bool anyOwner(const ProcessCredentials&, int64_t) { return true; }

// A child of this test process, SIGKILLed and reaped when the test ends.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    if (posix_spawn(&pid_, cargv[0], nullptr, nullptr, cargv.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ <= 0) return;
    if (status_ < 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }
  pid_t pid() const { return pid_; }
  int Wait() {
    if (status_ < 0) ::waitpid(pid_, &status_, 0);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

enum class OnTerm { Exit, Ignore, ExitAfterSixSeconds, BecomeSleep };

// A stand-in Java program: a script whose argument text holds its path and the pid-file property.
class StandIn {
 public:
  StandIn(const std::string& script, const std::string& pidFileProperty, OnTerm onTerm = OnTerm::Exit)
      : ready_(script + ".ready." + std::to_string(counter++)) {
    const char* trap = onTerm == OnTerm::Ignore                ? "trap '' TERM\n"
                       : onTerm == OnTerm::ExitAfterSixSeconds ? "trap 'sleep 6; exit 0' TERM\n"
                       : onTerm == OnTerm::BecomeSleep         ? "trap 'exec /bin/sleep 30' TERM\n"
                                                               : "";
    WriteFile(script, std::string("#!/bin/sh\n") + trap + ": > \"$2\"\nwhile :; do sleep 0.1; done\n", 0755);
    child_ = std::make_unique<Child>(std::vector<std::string>{script, kProperty + pidFileProperty, ready_});
    // Ready once its signal handling is set up, which is after the exec that shows its arguments.
    for (int i = 0; i < 200 && ::access(ready_.c_str(), F_OK) != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  pid_t pid() const { return child_->pid(); }
  int Wait() { return child_->Wait(); }
  bool Ready() const { return ::access(ready_.c_str(), F_OK) == 0; }

 private:
  static inline int counter = 0;
  std::string ready_;
  std::unique_ptr<Child> child_;
};

// Captures what the logger writes at the given verbosity.
class LogCapture {
 public:
  explicit LogCapture(int verbosity) {
    InitLogger(verbosity);
    testing::internal::CaptureStdout();
  }
  ~LogCapture() {
    if (!taken_) testing::internal::GetCapturedStdout();
    InitLogger(0);
  }
  std::string Take() {
    taken_ = true;
    return testing::internal::GetCapturedStdout();
  }

 private:
  bool taken_ = false;
};

// Stops the process with this pid as -k does once it has found it there.
Status stopHeld(const ProcessMonitor& m, pid_t pid, const SleepFunc& sleep = ProcessMonitor::realSleep) {
  HX_ASSIGN_OR_RETURN(HeldProcess held, m.openIfOurs(pid));
  if (held == nullptr) return NewError("not ours");
  return m.killProcess(*held, sleep);
}

TEST(MonitorTest, ReadPidFile) {
  TempDir tmp;
  std::string pf = tmp / "p.pid";
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nullopt: no file
    int64_t want;
    std::string wantErr;
  } cases[] = {
      {"line end", "4711\n", 4711, ""},
      {"text after a blank", "4711 12", 4711, ""},
      {"control byte ends it", std::string("42\0" "99", 5), 42, ""},
      {"plus", "+12", 12, ""},
      {"minus", "-12", -12, ""},
      {"zero", "0", 0, ""},
      {"only the first 64 bytes", std::string(64, '0') + "5", 0, ""},
      {"leading blank", " 4711", -1, "Invalid pid '' in pid file '" + pf + "': parsing \"\": invalid syntax"},
      {"letters", "47a1\n", -1, "Invalid pid '47a1' in pid file '" + pf + "': parsing \"47a1\": invalid syntax"},
      {"two signs", "+-1", -1, "Invalid pid '+-1' in pid file '" + pf + "': parsing \"+-1\": invalid syntax"},
      {"sign alone", "-", -1, "Invalid pid '-' in pid file '" + pf + "': parsing \"-\": invalid syntax"},
      {"high bytes belong to the text", "4\xc3\xa9", -1,
       "Invalid pid '4\xc3\xa9' in pid file '" + pf + "': parsing \"4\xc3\xa9\": invalid syntax"},
      {"64 digits", std::string(64, '9'), -1,
       "Invalid pid '" + std::string(64, '9') + "' in pid file '" + pf + "': parsing \"" + std::string(64, '9') +
           "\": value out of range"},
      {"empty file", "", -1, "Error reading pid file: EOF"},
      {"missing file", std::nullopt, -1, "Error opening pid file: open " + pf + ": no such file or directory"},
  };
  ProcessMonitor m(pf, 0, anyOwner);
  for (const auto& c : cases) {
    ::unlink(pf.c_str());
    if (c.content) WriteFile(pf, *c.content);
    auto got = m.readPidFile();
    if (c.wantErr.empty()) {
      ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.name;
    } else {
      EXPECT_EQ(got.error().Text(), c.wantErr) << c.name;
    }
  }
}

// Anyone of the group can put something else there: it must not block the open, a link is not
// followed, and even a FIFO that holds a pid is not read.
TEST(MonitorTest, ReadPidFileReadsOnlyARegularFile) {
  TempDir tmp;
  std::string pf = tmp / "p.pid";
  ProcessMonitor m(pf, 0, anyOwner);
  const std::string want = "Error reading pid file: " + pf + " is not a regular file";

  ASSERT_EQ(::mkdir(pf.c_str(), 0755), 0);
  EXPECT_EQ(m.readPidFile().error().Text(), want) << "folder";
  ::rmdir(pf.c_str());

  ASSERT_EQ(::mkfifo(pf.c_str(), 0664), 0);
  EXPECT_EQ(m.readPidFile().error().Text(), want) << "FIFO without a writer";
  // Read and write, so that neither this open nor the monitor's waits for the other end.
  Fd writer(::open(pf.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(writer.valid());
  ASSERT_EQ(::write(writer.get(), "4711\n", 5), 5);
  EXPECT_EQ(m.readPidFile().error().Text(), want) << "FIFO holding a pid";
  writer = Fd();
  ::unlink(pf.c_str());

  WriteFile(tmp / "real.pid", "4711\n");
  ASSERT_EQ(::symlink("real.pid", pf.c_str()), 0);
  EXPECT_EQ(m.readPidFile().error().Text(),
            "Error opening pid file: open " + pf + ": too many levels of symbolic links")
      << "link to a pid file";
}

TEST(MonitorTest, ParsePidFileBytes) {
  struct Case {
    std::string bytes;
    int64_t want;
    std::string wantErr;
  } cases[] = {
      {"4711\r\n", 4711, ""},
      {std::string("7\0", 2) + std::string(100, 'x'), 7, ""},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min(), ""},
      {"9223372036854775808", -1, "Invalid pid '9223372036854775808' in pid file 'a.pid': parsing "
                                  "\"9223372036854775808\": value out of range"},
      {"\t1", -1, "Invalid pid '' in pid file 'a.pid': parsing \"\": invalid syntax"},
      {"", -1, "Error reading pid file: EOF"},
  };
  for (const auto& c : cases) {
    auto got = parsePidFileBytes(c.bytes, "a.pid");
    if (c.wantErr.empty()) {
      ASSERT_TRUE(got.ok()) << c.bytes << ": " << got.error().Text();
      EXPECT_EQ(*got, c.want) << c.bytes;
    } else {
      EXPECT_EQ(got.error().Text(), c.wantErr) << c.bytes;
    }
  }
}

TEST(MonitorTest, ReadPidFileLogsFoundPid) {
  TempDir tmp;
  WriteFile(tmp / "p.pid", "4711\n");
  LogCapture log(3);
  EXPECT_EQ(*ProcessMonitor(tmp / "p.pid", 0, anyOwner).readPidFile(), 4711);
  EXPECT_EQ(log.Take(), "[3] Found PID 4711 in pid file " + (tmp / "p.pid") + "\n");
}

TEST(MonitorTest, IdentityIsAPlainSubstringTest) {
  TempDir tmp;
  std::string pf = tmp / "run/p.pid";
  ::symlink((tmp / "run").c_str(), (tmp / "link").c_str());
  struct {
    std::string script, property;
    bool want;
  } cases[] = {
      {tmp / "bin/java", pf, true},
      {tmp / "bin/java", pf + ".old", true},
      {tmp / "bin/java", tmp.path() + "//run/p.pid", false},
      {tmp / "bin/java", tmp / "link/p.pid", false},
      {tmp / "bin/java", tmp / "run/other.pid", false},
      {tmp / "jre/run", pf, false},
  };
  ProcessMonitor m(pf, 0, anyOwner);
  for (const auto& c : cases) {
    StandIn java(c.script, c.property);
    ASSERT_TRUE(java.Ready()) << c.script;
    EXPECT_EQ(m.isOurPid(java.pid()), c.want) << c.script << " " << c.property;
  }
  for (int64_t pid : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{1} << 32 | ::getpid()}) {
    EXPECT_FALSE(m.isOurPid(pid)) << pid;
  }
}

TEST(MonitorTest, IdentityNeedsAnOwnerThatPassesTheRule) {
  TempDir tmp;
  std::string pf = tmp / "run/p.pid";
  StandIn java(tmp / "bin/java", pf);
  ASSERT_TRUE(java.Ready());
  WriteFile(pf, std::to_string(java.pid()) + "\n");
  const auto gid = static_cast<int64_t>(::getgid());
  struct {
    const char* name;
    OwnerRule rule;
    int64_t gid;
    bool want;
  } cases[] = {
      {"any owner", anyOwner, gid, true},
      {"no owner", [](const ProcessCredentials&, int64_t) { return false; }, gid, false},
      {"the monitor's group", [](const ProcessCredentials& o, int64_t g) { return o.realGid == g; }, gid, true},
      {"another group", [](const ProcessCredentials& o, int64_t g) { return o.realGid == g; }, gid + 1, false},
  };
  for (const auto& c : cases) {
    ProcessMonitor m(pf, c.gid, c.rule);
    EXPECT_EQ(m.isOurPid(java.pid()), c.want) << c.name;
    auto got = m.GetRunningPid();
    if (c.want) {
      EXPECT_EQ(got.ok() ? *got : -1, java.pid()) << c.name;
    } else {
      EXPECT_TRUE(got.error().Is(ProcessNotFound)) << c.name;
    }
  }
}

TEST(MonitorTest, PlatformTableGivesRealAndEffectiveIds) {
  auto self = getProcessCredentials(::getpid());
  ASSERT_TRUE(self.ok()) << self.error().Text();
  EXPECT_EQ(self->realUid, ::getuid());
  EXPECT_EQ(self->effectiveUid, ::geteuid());
  EXPECT_EQ(self->realGid, ::getgid());
  EXPECT_EQ(self->effectiveGid, ::getegid());

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch ids";
  // Four different ids, so that no pair can be mixed up unnoticed.
  Child other({"/usr/bin/setpriv", "--ruid=101", "--euid=102", "--rgid=103", "--egid=104", "--clear-groups",
               "/bin/sleep", "30"});
  auto execed = [&] {
    auto args = getProcessArgs(other.pid());
    return args.ok() && *args == "/bin/sleep 30";
  };
  for (int i = 0; i < 200 && !execed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  auto ids = getProcessCredentials(other.pid());
  ASSERT_TRUE(ids.ok()) << ids.error().Text();
  EXPECT_EQ(ids->realUid, 101u);
  EXPECT_EQ(ids->effectiveUid, 102u);
  EXPECT_EQ(ids->realGid, 103u);
  EXPECT_EQ(ids->effectiveGid, 104u);

  Child gone({"/bin/true"});
  gone.Wait();
  EXPECT_FALSE(getProcessCredentials(gone.pid()).ok());
}

TEST(MonitorTest, PlatformTableSeesLiveProcessesOnly) {
  Child sleeper({"/bin/sleep", "30"});
  auto all = getAllProcesses();
  ASSERT_TRUE(all.ok());
  EXPECT_NE(std::find(all->begin(), all->end(), sleeper.pid()), all->end());
  EXPECT_TRUE(isRunning(sleeper.pid()));
  for (int i = 0; i < 200 && getProcessArgs(sleeper.pid()).value() != "/bin/sleep 30"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(getProcessArgs(sleeper.pid()).value(), "/bin/sleep 30");

  Child quick({"/bin/true"});
  // Until reaped it is a zombie, which is not running and has no owner.
  for (int i = 0; i < 500 && isRunning(quick.pid()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(isRunning(quick.pid()));
  EXPECT_FALSE(getProcessCredentials(quick.pid()).ok());
  quick.Wait();
  EXPECT_FALSE(getProcessArgs(quick.pid()).ok());
}

TEST(MonitorTest, EndedProgramNotYetReapedIsNotOurs) {
  TempDir tmp;
  std::string pf = tmp / "p.pid";
  StandIn java(tmp / "bin/java", pf);
  ASSERT_TRUE(java.Ready());
  ProcessMonitor m(pf, 0, anyOwner);
  EXPECT_TRUE(m.isOurPid(java.pid()));
  ::kill(java.pid(), SIGKILL);
  for (int i = 0; i < 500 && isRunning(java.pid()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(m.isOurPid(java.pid()));
  WriteFile(pf, std::to_string(java.pid()) + "\n");
  EXPECT_TRUE(m.GetRunningPid().error().Is(ProcessNotFound));
}

TEST(MonitorTest, RunningPidFromPidFileOrScan) {
  TempDir tmp;
  std::string pf = tmp / "run/p.pid";
  ProcessMonitor m(pf, 0, anyOwner);
  EXPECT_TRUE(m.GetRunningPid().error().Is(ProcessNotFound));

  StandIn java(tmp / "bin/java", pf);
  ASSERT_TRUE(java.Ready());
  Child unrelated({"/bin/sleep", "30"});
  Child gone({"/bin/true"});
  gone.Wait();
  for (std::string content : {std::to_string(java.pid()) + "\n", std::to_string(unrelated.pid()),
                              std::to_string(gone.pid()), std::string("1"), std::string("junk")}) {
    WriteFile(pf, content);
    auto got = m.GetRunningPid();
    ASSERT_TRUE(got.ok()) << content << ": " << got.error().Text();
    EXPECT_EQ(*got, java.pid()) << content;
  }
  ::unlink(pf.c_str());
  EXPECT_EQ(*m.GetRunningPid(), java.pid());
  ASSERT_EQ(::mkfifo(pf.c_str(), 0664), 0);
  EXPECT_EQ(*m.GetRunningPid(), java.pid());
}

TEST(MonitorTest, KillRunningProcessLeavesAnUnrelatedProcessAlone) {
  TempDir tmp;
  std::string pf = tmp / "run/p.pid";
  StandIn java(tmp / "bin/java", pf);
  ASSERT_TRUE(java.Ready());
  Child unrelated({"/bin/sleep", "30"});
  WriteFile(pf, std::to_string(unrelated.pid()) + "\n");

  ASSERT_TRUE(ProcessMonitor(pf, 0, anyOwner).KillRunningProcess().ok());
  int status = java.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(isRunning(unrelated.pid()));
}

TEST(MonitorTest, KillRunningProcessWithNothingRunning) {
  TempDir tmp;
  testing::internal::CaptureStdout();
  Status st = ProcessMonitor(tmp / "p.pid", 0, anyOwner).KillRunningProcess();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hx_unit_tests is not running\n");
  EXPECT_TRUE(st.ok());
}

TEST(MonitorTest, StopEndsOnSigterm) {
  TempDir tmp;
  StandIn java(tmp / "bin/java", tmp / "p.pid");
  ASSERT_TRUE(java.Ready());
  LogCapture log(1);
  Status st = stopHeld(ProcessMonitor(tmp / "p.pid", 0, anyOwner), java.pid());
  EXPECT_EQ(log.Take(), "[1] Killing process " + std::to_string(java.pid()) + " with SIGTERM\n");
  EXPECT_TRUE(st.ok()) << st.error().Text();
  int status = java.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

TEST(MonitorTest, StopWaitsForAProgramThatEndsLate) {
  TempDir tmp;
  StandIn java(tmp / "bin/java", tmp / "p.pid", OnTerm::ExitAfterSixSeconds);
  ASSERT_TRUE(java.Ready());
  LogCapture log(1);
  Status st = stopHeld(ProcessMonitor(tmp / "p.pid", 0, anyOwner), java.pid());
  std::string pid = std::to_string(java.pid());
  EXPECT_EQ(log.Take(), "[1] Killing process " + pid + " with SIGTERM\n[1] Still waiting for process " + pid +
                            " to terminate\n");
  EXPECT_TRUE(st.ok()) << st.error().Text();
  int status = java.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(MonitorTest, StopForcesAProgramThatIgnoresSigterm) {
  TempDir tmp;
  StandIn java(tmp / "bin/java", tmp / "p.pid", OnTerm::Ignore);
  ASSERT_TRUE(java.Ready());
  std::vector<std::chrono::milliseconds> sleeps;
  LogCapture log(1);
  Status st = stopHeld(ProcessMonitor(tmp / "p.pid", 0, anyOwner), java.pid(), [&](auto d) { sleeps.push_back(d); });
  std::string out = log.Take();
  EXPECT_TRUE(st.ok()) << st.error().Text();
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>(600, std::chrono::milliseconds(100)));
  std::string line = "[1] Still waiting for process " + std::to_string(java.pid()) + " to terminate\n";
  std::string want = "[1] Killing process " + std::to_string(java.pid()) + " with SIGTERM\n";
  for (int i = 0; i < 12; ++i) want += line;
  EXPECT_EQ(out, want);
  int status = java.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
}

// The stop follows the process it signalled: one that ignores SIGTERM is forced at the end of the
// wait even if it no longer looks like ours, for it is still the process that was asked to stop.
bool ownerStillPasses = true;

TEST(MonitorTest, StopForcesTheProcessItSignalledWhateverItNowLooksLike) {
  TempDir tmp;
  std::string pf = tmp / "p.pid";
  struct {
    const char* name;
    OnTerm onTerm;
    bool ownerPassesAfterTerm;
  } cases[] = {
      {"arguments of another program", OnTerm::BecomeSleep, true},
      {"another owner", OnTerm::Ignore, false},
  };
  // With pidfds, and as where they are refused.
  for (ProcessTable* table : {&SystemProcessTable(), &StartTimeProcessTable()}) {
    const char* hold = table == &SystemProcessTable() ? "pidfd" : "start time";
    for (const auto& c : cases) {
      StandIn java(tmp / "bin/java", pf, c.onTerm);
      ASSERT_TRUE(java.Ready()) << hold << ", " << c.name;
      ownerStillPasses = true;
      ProcessMonitor m(
          pf, 0, [](const ProcessCredentials&, int64_t) { return ownerStillPasses; }, *table);
      WriteFile(pf, std::to_string(java.pid()) + "\n");
      int sleeps = 0;
      Status st = m.KillRunningProcess([&](auto) {
        ++sleeps;
        ownerStillPasses = c.ownerPassesAfterTerm;
        // Bounded: the shell runs its trap once its current sleep ends.
        for (int i = 0; i < 300 && m.isOurPid(java.pid()); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
      EXPECT_TRUE(st.ok()) << hold << ", " << c.name << ": " << st.error().Text();
      EXPECT_GE(sleeps, 600) << hold << ", " << c.name;
      int status = java.Wait();
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
          << hold << ", " << c.name << ": " << status;
    }
  }
}

// A process table under the test's control. A pid names a process; between any two steps of the
// monitor the test can end a process, give its pid to another or change what it shows.
struct FakeProcess {
  std::string args;
  ProcessCredentials owner;
  bool running = true;  // false once ended; a zombie keeps its pid in the table
  int32_t started = nextStart++;
  int argsReads = 0;
  std::vector<int> signals;  // every signal it got
  int refusal = 0;           // when set, what every signal sent to it answers instead of reaching it
  // What a signal does to it; by default SIGTERM and SIGKILL end it.
  std::function<void(FakeProcess&, int)> onSignal = [](FakeProcess& p, int sig) {
    if (sig == SIGTERM || sig == SIGKILL) p.running = false;
  };
  static inline int32_t nextStart = 1;
};

// How the table's handles hold a process: by a pidfd (Linux), or by its start time, reading and
// signalling by pid (macOS, and Linux where pidfds are refused).
enum class Hold { Pidfd, StartTime };
const char* holdName(Hold h) { return h == Hold::Pidfd ? "pidfd" : "start time"; }

class FakeTable : public ProcessTable {
 public:
  std::map<int32_t, std::shared_ptr<FakeProcess>> pids;
  // Threads' ids, by the pid of their process: not listed, but each opens as its process does
  // where pidfds are refused.
  std::map<int32_t, int32_t> threads;
  // When set, every Open and first look fails with it, as where a process cannot be looked at.
  Error openError;
  // Called after each step: "hold", "open", "args", "owner", "running", "signal <n>".
  std::function<void(const std::string&)> afterStep = [](const std::string&) {};
  Hold hold = Hold::Pidfd;

  Result<std::vector<int32_t>> Pids() override {
    std::vector<int32_t> out;
    for (const auto& [pid, p] : pids) out.push_back(pid);
    return out;
  }
  Result<std::unique_ptr<ProcessHandle>> Open(int32_t pid) override;
  // Unheld, as Linux looks: the owner, then the arguments only of what it lets pass.
  Result<bool> MayPass(int32_t pid, const ProcessFilter& filter) override {
    if (openError) return openError;
    FakeProcess* p = at(pid);
    if (p == nullptr || !p->running) return ProcessNotFound;
    if (!filter.owner(ProcessIdentity{processOf(pid), p->owner})) return false;
    ++p->argsReads;
    return filter.args(p->args);
  }
  // The process that has this pid (or thread id) now, ended or not; null when none has.
  FakeProcess* at(int32_t pid) {
    auto it = pids.find(processOf(pid));
    return it != pids.end() ? it->second.get() : nullptr;
  }
  int32_t processOf(int32_t pid) const {
    auto thread = threads.find(pid);
    return thread != threads.end() ? thread->second : pid;
  }
};

class FakeHandle : public ProcessHandle {
 public:
  // Held as Linux holds it: signals by the process taken first, reads by whichever process had
  // the pid a moment later, when its folder was opened.
  FakeHandle(FakeTable& table, int32_t pid, std::shared_ptr<FakeProcess> held, std::shared_ptr<FakeProcess> read)
      : table_(table), pid_(pid), held_(std::move(held)), read_(std::move(read)) {}
  int32_t pid() const override { return pid_; }
  Result<std::string> Args() override {
    FakeProcess* p = readTarget();
    if (p != nullptr) ++p->argsReads;
    Result<std::string> got = p != nullptr ? Result<std::string>(p->args) : ProcessNotFound;
    table_.afterStep("args");
    return got;
  }
  Result<ProcessIdentity> Identity() override {
    FakeProcess* p = readTarget();
    Result<ProcessIdentity> got =
        p != nullptr ? Result<ProcessIdentity>(ProcessIdentity{table_.processOf(pid_), p->owner}) : ProcessNotFound;
    table_.afterStep("owner");
    return got;
  }
  bool Running() override {
    bool got = held_->running;
    table_.afterStep("running");
    return got;
  }
  bool EndsWithin(std::chrono::milliseconds) override { return !Running(); }
  int Signal(int sig) override {
    FakeProcess* p = held_->running ? held_.get() : nullptr;
    if (p != nullptr && p->refusal != 0) return p->refusal;
    if (p != nullptr) {
      p->signals.push_back(sig);
      p->onSignal(*p, sig);
    }
    table_.afterStep("signal " + std::to_string(sig));
    return p != nullptr ? 0 : ESRCH;
  }

 private:
  FakeProcess* readTarget() { return read_ != nullptr && read_->running ? read_.get() : nullptr; }

  FakeTable& table_;
  int32_t pid_;
  std::shared_ptr<FakeProcess> held_, read_;
};

// Held by the start time it had when taken hold of, through the platform's own checks; every
// read and signal goes by pid, to whichever process has it by then.
class FakeStartTimeHandle : public StartTimeHandle {
 public:
  FakeStartTimeHandle(FakeTable& table, int32_t pid, int32_t started)
      : StartTimeHandle(pid, {started, 0}), table_(table) {}
  Result<std::string> Args() override {
    FakeProcess* p = table_.at(pid());
    if (p != nullptr) ++p->argsReads;
    Result<std::string> got = p != nullptr && p->running ? Result<std::string>(p->args) : ProcessNotFound;
    table_.afterStep("args");
    return got;
  }
  Result<ProcessIdentity> Identity() override {
    FakeProcess* p = table_.at(pid());
    Result<ProcessIdentity> got = p != nullptr && p->running
                                      ? Result<ProcessIdentity>(ProcessIdentity{table_.processOf(pid()), p->owner})
                                      : ProcessNotFound;
    table_.afterStep("owner");
    return got;
  }
  bool Running() override {
    bool got = StartTimeHandle::Running();
    table_.afterStep("running");
    return got;
  }
  bool EndsWithin(std::chrono::milliseconds) override { return !Running(); }
  int Signal(int sig) override {
    int got = StartTimeHandle::Signal(sig);
    table_.afterStep("signal " + std::to_string(sig));
    return got;
  }

 protected:
  Result<ProcessStamp> Stamp() override {
    FakeProcess* p = table_.at(pid());
    if (p == nullptr) return ProcessNotFound;
    return ProcessStamp{{p->started, 0}, !p->running};
  }
  // As kill(2): a zombie takes the signal and does nothing.
  int Send(int sig) override {
    FakeProcess* p = table_.at(pid());
    if (p == nullptr) return ESRCH;
    if (p->running && p->refusal != 0) return p->refusal;
    if (p->running) {
      p->signals.push_back(sig);
      p->onSignal(*p, sig);
    }
    return 0;
  }

 private:
  FakeTable& table_;
};

// Takes hold even of a zombie, as pidfd_open does: the monitor must tell by itself that it has ended.
Result<std::unique_ptr<ProcessHandle>> FakeTable::Open(int32_t pid) {
  if (openError) return openError;
  auto it = pids.find(processOf(pid));
  if (it == pids.end()) return ProcessNotFound;
  std::shared_ptr<FakeProcess> held = it->second;
  afterStep("hold");
  std::unique_ptr<ProcessHandle> handle;
  if (hold == Hold::StartTime) {
    handle = std::make_unique<FakeStartTimeHandle>(*this, pid, held->started);
  } else {
    it = pids.find(processOf(pid));
    handle = std::make_unique<FakeHandle>(*this, pid, held, it != pids.end() ? it->second : nullptr);
  }
  afterStep("open");
  return handle;
}

constexpr const char* kFakePidFile = "/run/hx/halcyonixd.pid";
const ProcessCredentials kRoot{0, 0, 0, 0};
const ProcessCredentials kNobody{65534, 65534, 65534, 65534};
constexpr Hold kHolds[] = {Hold::Pidfd, Hold::StartTime};

std::shared_ptr<FakeProcess> fakeJava(const ProcessCredentials& owner, const std::string& pidFile = kFakePidFile) {
  auto p = std::make_shared<FakeProcess>();
  p->args = std::string("/opt/x/jre/bin/java ") + kProperty + pidFile + " Main";
  p->owner = owner;
  return p;
}

bool rootOnly(const ProcessCredentials& owner, int64_t) { return owner.realUid == 0; }

void noSleep(std::chrono::milliseconds) {}

// A pid reused between the steps of the check or of the stop: what is read and every signal
// concern the one process that was taken hold of, never the one that got its pid.
TEST(MonitorTest, ReusedPidNeitherPassesTheCheckNorGetsASignal) {
  struct {
    const char* name;
    ProcessCredentials first;  // owner of the process that has pid 100 at first
    std::string reuseAfter;    // the step after which it ends and root's gets pid 100
    bool wantFound;
  } cases[] = {
      {"between taking hold and the reads", kRoot, "hold", false},
      {"between the owner and the arguments", kRoot, "owner", false},
      {"between the reads and the signals", kRoot, "running", true},
      {"after SIGCONT", kRoot, "signal " + std::to_string(SIGCONT), true},
      {"ends at SIGTERM", kRoot, "signal " + std::to_string(SIGTERM), true},
  };
  for (Hold hold : kHolds) {
    for (const auto& c : cases) {
      FakeTable table;
      table.hold = hold;
      auto first = fakeJava(c.first);
      auto root = fakeJava(kRoot);  // its arguments pass too: only the pid tells them apart
      table.pids[100] = first;
      bool reused = false;
      table.afterStep = [&](const std::string& step) {
        if (reused || step != c.reuseAfter) return;
        reused = true;
        first->running = false;
        table.pids[100] = root;
      };
      ProcessMonitor m(kFakePidFile, 0, rootOnly, table);
      HeldProcess held = m.openIfOurs(100).value();
      EXPECT_EQ(held != nullptr, c.wantFound) << holdName(hold) << ", " << c.name;
      if (held != nullptr) {
        Status st = m.killProcess(*held, noSleep);
        EXPECT_TRUE(st.ok()) << holdName(hold) << ", " << c.name << ": " << st.error().Text();
      }
      EXPECT_TRUE(reused) << holdName(hold) << ", " << c.name;
      EXPECT_TRUE(root->signals.empty()) << holdName(hold) << ", " << c.name;
      EXPECT_TRUE(root->running) << holdName(hold) << ", " << c.name;
    }
  }
}

// The stop follows the process it signalled to its end, whatever it shows meanwhile; a zombie has
// ended.
TEST(MonitorTest, StopFollowsTheSignalledProcessToItsEnd) {
  struct {
    const char* name;
    std::function<void(FakeProcess&, int)> onSignal;
    std::string wantErr;
    std::vector<int> wantSignals;
    int wantSleeps;
  } cases[] = {
      {"new arguments and owner at SIGTERM, ends at SIGKILL",
       [](FakeProcess& p, int sig) {
         if (sig == SIGTERM) {
           p.args = "/bin/sleep 30";
           p.owner = kNobody;
         }
         if (sig == SIGKILL) p.running = false;
       },
       "",
       {SIGCONT, SIGTERM, SIGKILL},
       600},
      {"outlives SIGKILL",
       [](FakeProcess&, int) {},
       "Process 100 is still running after SIGKILL",
       {SIGCONT, SIGTERM, SIGKILL},
       600},
      {"a zombie from SIGTERM on",
       [](FakeProcess& p, int sig) { p.running = sig != SIGTERM; },
       "",
       {SIGCONT, SIGTERM},
       0},
  };
  for (Hold hold : kHolds) {
    for (const auto& c : cases) {
      FakeTable table;
      table.hold = hold;
      auto java = fakeJava(kRoot);
      java->onSignal = c.onSignal;
      table.pids[100] = java;
      ProcessMonitor m(kFakePidFile, 0, rootOnly, table);
      HeldProcess held = m.openIfOurs(100).value();
      ASSERT_NE(held, nullptr) << holdName(hold) << ", " << c.name;
      int sleeps = 0;
      Status st = m.killProcess(*held, [&](auto) { ++sleeps; });
      EXPECT_EQ(st.error().Text(), c.wantErr) << holdName(hold) << ", " << c.name;
      if (!c.wantErr.empty()) {
        EXPECT_EQ(ExitCodeFor(st.error()), ExitAborted) << holdName(hold) << ", " << c.name;
      }
      EXPECT_EQ(sleeps, c.wantSleeps) << holdName(hold) << ", " << c.name;
      EXPECT_EQ(java->signals, c.wantSignals) << holdName(hold) << ", " << c.name;
      EXPECT_EQ(table.at(100), java.get()) << holdName(hold) << ", " << c.name;
    }
  }
}

// A zombie keeps its pid until its parent waits for it, but is running for no question: the
// query, the start's check and the stop all find nothing.
TEST(MonitorTest, ZombieIsNotRunning) {
  for (Hold hold : kHolds) {
    FakeTable table;
    table.hold = hold;
    auto java = fakeJava(kRoot);
    java->running = false;
    table.pids[100] = java;
    ProcessMonitor m(kFakePidFile, 0, rootOnly, table);
    EXPECT_FALSE(m.isOurPid(100)) << holdName(hold);
    EXPECT_TRUE(m.GetRunningPid().error().Is(ProcessNotFound)) << holdName(hold);
    testing::internal::CaptureStdout();
    Status st = m.KillRunningProcess(noSleep);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "hx_unit_tests is not running\n") << holdName(hold);
    EXPECT_TRUE(st.ok()) << holdName(hold);
    EXPECT_TRUE(java->signals.empty()) << holdName(hold);
  }
}

// Where pidfds are refused, a thread's id (anyone of the group can write one into the pid file)
// opens as its process and shows its arguments and owner. Only a process's own id names it: the
// query, the start's check and the stop pass over the thread's and find the process by its own.
TEST(MonitorTest, ThreadIdInThePidFileIsPassedOver) {
  TempDir tmp;
  std::string pf = tmp / "halcyonixd.pid";
  struct {
    const char* name;
    ProcessCredentials threadsOwner;  // of the process whose thread the pid file names
    int32_t wantPid;                  // 0: nothing found
  } cases[] = {
      {"a thread of our program", kRoot, 100},
      {"a thread of a look-alike of another owner", kNobody, 200},
  };
  for (Hold hold : kHolds) {
    for (const auto& c : cases) {
      const std::string name = std::string(holdName(hold)) + ", " + c.name;
      FakeTable table;
      table.hold = hold;
      table.pids[100] = fakeJava(c.threadsOwner, pf);
      table.threads[101] = 100;
      if (c.wantPid == 200) table.pids[200] = fakeJava(kRoot, pf);
      WriteFile(pf, "101\n");
      ProcessMonitor m(pf, 0, rootOnly, table);
      EXPECT_FALSE(m.isOurPid(101)) << name;
      auto got = m.GetRunningPid();
      EXPECT_EQ(got.ok() ? *got : 0, c.wantPid) << name;
      LogCapture log(1);
      Status st = m.KillRunningProcess(noSleep);
      EXPECT_EQ(log.Take(), "[1] Killing process " + std::to_string(c.wantPid) + " with SIGTERM\n") << name;
      EXPECT_TRUE(st.ok()) << name << ": " << st.error().Text();
      EXPECT_EQ(table.at(c.wantPid)->signals, (std::vector<int>{SIGCONT, SIGTERM})) << name;
    }
  }
}

// A process that cannot be looked at may be ours: the query, the start's check and the stop fail
// with the reason, never taking it for "not running".
TEST(MonitorTest, ProcessThatCannotBeLookedAtIsNoNotRunning) {
  for (Hold hold : kHolds) {
    FakeTable table;
    table.hold = hold;
    table.pids[100] = fakeJava(kRoot);
    table.openError = NewError("open /proc/100: permission denied");
    ProcessMonitor m(kFakePidFile, 0, rootOnly, table);
    const std::string want = "Unable to look at process 100: open /proc/100: permission denied";
    EXPECT_EQ(m.GetRunningPid().error().Text(), want) << holdName(hold);
    testing::internal::CaptureStdout();
    Status st = m.KillRunningProcess(noSleep);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << holdName(hold);
    EXPECT_EQ(st.error().Text(), want) << holdName(hold);
    EXPECT_TRUE(table.at(100)->signals.empty()) << holdName(hold);
  }
}

// A process that runs where no signal from here reaches it (another pid namespace) is found
// running, and its stop fails at once saying why: no wait, no SIGKILL, no "not running".
TEST(MonitorTest, StopOfAProcessOutOfReachFailsAtOnce) {
  for (Hold hold : kHolds) {
    FakeTable table;
    table.hold = hold;
    table.pids[100] = fakeJava(kRoot);
    table.at(100)->refusal = kOutOfReach;
    ProcessMonitor m(kFakePidFile, 0, rootOnly, table);
    EXPECT_EQ(m.GetRunningPid().value(), 100) << holdName(hold);
    int sleeps = 0;
    testing::internal::CaptureStdout();
    Status st = m.KillRunningProcess([&](std::chrono::milliseconds) { ++sleeps; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << holdName(hold);
    ASSERT_FALSE(st.ok()) << holdName(hold);
    EXPECT_EQ(st.error().Text(), "Unable to kill process 100 with SIGTERM: it is not in this launcher's pid namespace")
        << holdName(hold);
    const auto* fatal = st.error().As<FatalError>();
    ASSERT_NE(fatal, nullptr) << holdName(hold);
    EXPECT_EQ(fatal->ExitCode(), ExitAborted) << holdName(hold);
    EXPECT_EQ(sleeps, 0) << holdName(hold);
    EXPECT_TRUE(table.at(100)->running) << holdName(hold);
  }
}

// The scan reads the arguments only of processes whose owner passes: another user's are not read.
TEST(MonitorTest, ScanReadsNoArgumentsOfAProcessNotOurs) {
  for (Hold hold : kHolds) {
    FakeTable table;
    table.hold = hold;
    auto others = fakeJava(kNobody);
    table.pids[100] = others;
    table.pids[200] = fakeJava(kRoot);
    ProcessMonitor m(kFakePidFile, 0, rootOnly, table);
    auto got = m.GetRunningPid();
    EXPECT_EQ(got.ok() ? *got : 0, 200) << holdName(hold);
    EXPECT_EQ(others->argsReads, 0) << holdName(hold);
  }
}

// The platform's first look at a process: its owner, and its arguments only once the owner passes.
TEST(MonitorTest, PlatformFirstLookReadsArgumentsOnlyPastTheOwner) {
  for (ProcessTable* table : {&SystemProcessTable(), &StartTimeProcessTable()}) {
    std::vector<std::string> asked;
    auto look = [&](bool owner, bool args) {
      return table->MayPass(::getpid(), {.owner =
                                             [&](const ProcessIdentity& id) {
                                               asked.push_back("owner " + std::to_string(id.processId) + " " +
                                                               std::to_string(id.owner.realUid));
                                               return owner;
                                             },
                                         .args =
                                             [&](const std::string& text) {
                                               asked.push_back(text);
                                               return args;
                                             }});
    };
    const std::string owner = "owner " + std::to_string(::getpid()) + " " + std::to_string(::getuid());
    const std::string args = getProcessArgs(::getpid()).value();
    struct Case {
      bool owner, args, want;
      std::vector<std::string> asked;
    };
    for (const Case& c : {Case{false, true, false, {owner}}, Case{true, false, false, {owner, args}},
                          Case{true, true, true, {owner, args}}}) {
      asked.clear();
      auto got = look(c.owner, c.args);
      ASSERT_TRUE(got.ok()) << got.error().Text();
      EXPECT_EQ(*got, c.want);
      EXPECT_EQ(asked, c.asked);
    }
    // A process that has ended, before its parent's wait and after it.
    Child gone({"/bin/true"});
    int32_t pid = gone.pid();
    for (int i = 0; i < 500 && isRunning(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto passAll = ProcessFilter{.owner = [](const ProcessIdentity&) { return true; },
                                 .args = [](const std::string&) { return true; }};
    auto got = table->MayPass(pid, passAll);
    EXPECT_TRUE(!got.ok() && got.error().Is(ProcessNotFound)) << (got.ok() ? "passes" : got.error().Text());
    gone.Wait();
    got = table->MayPass(pid, passAll);
    EXPECT_TRUE(!got.ok() && got.error().Is(ProcessNotFound));
  }
}

// The platform's own tables: a held process that has ended is not running and gets no signal,
// and neither reaches the process that got its pid.
TEST(MonitorTest, PlatformHandleHoldsItsProcessPastTheReuseOfItsPid) {
  for (ProcessTable* table : {&SystemProcessTable(), &StartTimeProcessTable()}) {
    const char* name = table == &SystemProcessTable() ? "pidfd" : "start time";
    Child first({"/bin/sleep", "30"});
    auto opened = table->Open(first.pid());
    ASSERT_TRUE(opened.ok()) << name << ": " << opened.error().Text();
    ProcessHandle& held = **opened;
    EXPECT_TRUE(held.Running()) << name;
    // Taken hold of as well, but not looked at again before its pid has gone to another.
    auto unlooked = table->Open(first.pid());
    ASSERT_TRUE(unlooked.ok()) << name << ": " << unlooked.error().Text();
    ::kill(first.pid(), SIGKILL);
    // A zombie until reaped, and a zombie has ended.
    EXPECT_TRUE(held.EndsWithin(std::chrono::seconds(10))) << name;
    EXPECT_EQ(held.Signal(SIGTERM), ESRCH) << name;
    auto zombie = table->Open(first.pid());
    EXPECT_TRUE(!zombie.ok() || !(*zombie)->Running()) << name;
    first.Wait();
    EXPECT_FALSE(held.Running()) << name;
    EXPECT_EQ(held.Signal(SIGTERM), ESRCH) << name;
    EXPECT_FALSE(held.Args().ok()) << name;

    // Root can choose the next pid: give the ended one's to a new process.
    std::unique_ptr<Child> second;
    for (int i = 0; i < 50; ++i) {
      std::ofstream("/proc/sys/kernel/ns_last_pid") << first.pid() - 1;
      second = std::make_unique<Child>(std::vector<std::string>{"/bin/sleep", "30"});
      if (second->pid() == first.pid()) break;
      second.reset();
    }
    if (second == nullptr) GTEST_SKIP() << "could not give pid " << first.pid() << " to a new process";
    EXPECT_FALSE(held.Running()) << name;
    EXPECT_EQ(held.Signal(SIGTERM), ESRCH) << name;
    EXPECT_FALSE(held.Args().ok()) << name;
    EXPECT_FALSE(held.Identity().ok()) << name;
    EXPECT_FALSE((*unlooked)->Args().ok()) << name;
    EXPECT_FALSE((*unlooked)->Running()) << name;
    EXPECT_EQ((*unlooked)->Signal(SIGTERM), ESRCH) << name;
    EXPECT_TRUE(isRunning(second->pid())) << name;
  }
}

// A process whose first thread has ended while others run on shows that thread as a zombie; the
// process still runs, for every table and for isRunning, as its pidfd tells.
TEST(MonitorTest, ProcessWhoseFirstThreadEndedRunsOn) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    pthread_t other;
    ::pthread_create(
        &other, nullptr,
        [](void*) -> void* {
          ::sleep(30);
          ::_exit(0);
        },
        nullptr);
    // Ends this thread alone, unwinding nothing.
    ::syscall(SYS_exit, 0);
  }
  auto stat = [&] {
    auto text = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    return text.ok() ? *text : std::string();
  };
  auto firstThreadEnded = [&] {
    std::string s = stat();
    return s.find(") Z ") != std::string::npos;
  };
  for (int i = 0; i < 500 && !firstThreadEnded(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(firstThreadEnded()) << stat();
  EXPECT_TRUE(isRunning(pid));
  EXPECT_TRUE(getProcessCredentials(pid).ok());
  std::vector<std::unique_ptr<ProcessHandle>> held;
  for (ProcessTable* table : {&SystemProcessTable(), &StartTimeProcessTable()}) {
    auto opened = table->Open(pid);
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    EXPECT_TRUE((*opened)->Running());
    // Its first thread shows no arguments: they are read through a live thread, with its owner.
    auto identity = (*opened)->Identity();
    ASSERT_TRUE(identity.ok()) << identity.error().Text();
    EXPECT_EQ(identity->processId, pid);
    EXPECT_EQ(identity->owner.realUid, ::getuid());
    auto args = (*opened)->Args();
    ASSERT_TRUE(args.ok()) << args.error().Text();
    EXPECT_EQ(*args, getProcessArgs(::getpid()).value());
    held.push_back(std::move(opened).value());
    // Its arguments read empty at a first look, which leaves it to the held one, reading
    // through a live thread.
    bool argsAsked = false;
    auto passes = table->MayPass(pid, {.owner = [](const ProcessIdentity&) { return true; },
                                       .args = [&](const std::string&) { return argsAsked = true, false; }});
    ASSERT_TRUE(passes.ok()) << passes.error().Text();
    EXPECT_TRUE(*passes);
    EXPECT_FALSE(argsAsked);
  }
  ::kill(pid, SIGKILL);
  for (auto& h : held) EXPECT_TRUE(h->EndsWithin(std::chrono::seconds(10)));
  EXPECT_FALSE(isRunning(pid));
  ::waitpid(pid, nullptr, 0);
}

// A thread's id opens on Linux (pidfd_open refuses it, and /proc shows it though it does not list
// it): the Tgid read through the same folder tells the process it belongs to.
TEST(MonitorTest, PlatformTableTellsTheProcessOfAThreadsId) {
  pid_t tid = 0;
  bool done = false;
  std::mutex mu;
  std::condition_variable cv;
  std::thread thread([&] {
    std::unique_lock lock(mu);
    tid = static_cast<pid_t>(::syscall(SYS_gettid));
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return tid != 0; });
  }
  for (ProcessTable* table : {&SystemProcessTable(), &StartTimeProcessTable()}) {
    const char* name = table == &SystemProcessTable() ? "pidfd" : "start time";
    auto opened = table->Open(tid);
    ASSERT_TRUE(opened.ok()) << name << ": " << opened.error().Text();
    auto identity = (*opened)->Identity();
    ASSERT_TRUE(identity.ok()) << name << ": " << identity.error().Text();
    EXPECT_EQ(identity->processId, ::getpid()) << name;
    EXPECT_NE(identity->processId, tid) << name;
    // The scan's first look tells it too.
    int32_t seen = 0;
    auto passes = table->MayPass(tid, {.owner = [&](const ProcessIdentity& id) { seen = id.processId; return false; },
                                       .args = [](const std::string&) { return true; }});
    ASSERT_TRUE(passes.ok()) << name << ": " << passes.error().Text();
    EXPECT_FALSE(*passes) << name;
    EXPECT_EQ(seen, ::getpid()) << name;
  }
  {
    std::lock_guard lock(mu);
    done = true;
  }
  cv.notify_all();
  thread.join();
}

TEST(MonitorDeathTest, StopWithoutPrivilegeFailsAtOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to switch users";
  TempDir tmp;
  std::string pf = tmp / "p.pid";
  StandIn java(tmp / "bin/java", pf);
  ASSERT_TRUE(java.Ready());
  WriteFile(pf, std::to_string(java.pid()) + "\n");
  auto asNobody = [&] {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(99);
    }
    HandleGlobalError(ProcessMonitor(pf, 0, anyOwner).KillRunningProcess().error());
    ::_exit(0);
  };
  EXPECT_EXIT(asNobody(), testing::ExitedWithCode(ExitAborted),
              "^Insufficient privilege to kill process " + std::to_string(java.pid()) + " with SIGTERM\n$");
  EXPECT_TRUE(isRunning(java.pid()));
}

TEST(MonitorTest, PidFileFolderIsPrepared) {
  struct group* staff = ::getgrnam("staff");
  ASSERT_NE(staff, nullptr);
  gid_t gid = staff->gr_gid;
  TempDir tmp;
  mode_t oldMask = ::umask(022);
  std::string dir = tmp / "a/b/run";
  {
    LogCapture log(3);
    NewProcessMonitor(tmp.path() + "/a//b/./run/p.pid", gid, anyOwner);
    EXPECT_EQ(log.Take(), "[3] Creating PID file directory '" + dir + "'\n");
  }
  struct stat st;
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0775u);
  EXPECT_EQ(st.st_gid, gid);
  ASSERT_EQ(::stat((tmp / "a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_NE(st.st_gid, gid);

  // An existing folder with a wrong mode is mended; one already right gives only the first line.
  ::chmod(dir.c_str(), 0700);
  for (int i = 0; i < 2; ++i) {
    LogCapture log(3);
    tryCreatePidFileDir(dir + "/p.pid", gid);
    EXPECT_EQ(log.Take(), "[3] Creating PID file directory '" + dir + "'\n");
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u);
  }
  ::umask(oldMask);
}

TEST(MonitorTest, PidFileFolderProblemsAreOnlyLogged) {
  TempDir tmp;
  WriteFile(tmp / "file", "");
  std::string dir = tmp / "file/run";
  LogCapture log(3);
  ProcessMonitor m = NewProcessMonitor(dir + "/p.pid", 50, anyOwner);
  std::string reason = "open " + tmp.path() + "/file: not a directory";
  EXPECT_EQ(log.Take(), "[3] Creating PID file directory '" + dir + "'\n" +
                            "[3] Unable to change group of PID file directory to 50: " + reason + "\n" +
                            "[3] Unable to change mode of PID file directory to 0775: " + reason + "\n");
  EXPECT_EQ(m.pidFile(), dir + "/p.pid");
  EXPECT_EQ(m.gid(), 50);
}

TEST(MonitorTest, BarePidFileNameLeavesTheWorkingFolderAlone) {
  struct stat before, after;
  ASSERT_EQ(::stat(".", &before), 0);
  LogCapture log(3);
  ProcessMonitor m = NewProcessMonitor("halcyonixd.pid", 12345, anyOwner);
  EXPECT_EQ(log.Take(), "");
  ASSERT_EQ(::stat(".", &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(m.pidFile(), "halcyonixd.pid");
}

}  // namespace
}  // namespace hx::common
