#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/proc_table.h"

namespace hx::common {

// How long a stopped program gets between SIGTERM and SIGKILL.
inline constexpr int SHUTDOWN_DELAY_SECONDS = 60;

using SleepFunc = std::function<void(std::chrono::milliseconds)>;

// Whether a process with these ids can be the launcher's own Java program; gid is the
// installation's group. Anyone can start a look-alike, so the arguments alone prove nothing.
using OwnerRule = bool (*)(const ProcessCredentials& owner, int64_t gid);

using HeldProcess = std::unique_ptr<ProcessHandle>;

// Finds and stops the Java program that runs with -Dcom.corvane.pidFile=<pidFile> and an
// owner that passes the rule. Holds nothing else and caches nothing: every call asks the pid
// file and the process table afresh.
class ProcessMonitor {
 public:
  ProcessMonitor(std::string pidFile, int64_t gid, OwnerRule isOurOwner, ProcessTable& table = SystemProcessTable())
      : pidFile_(std::move(pidFile)), gid_(gid), isOurOwner_(isOurOwner), table_(&table) {}

  const std::string& pidFile() const { return pidFile_; }
  int64_t gid() const { return gid_; }

  // The program's pid, or ProcessNotFound, or the error of reading the process table.
  Result<int64_t> GetRunningPid() const;
  // Stops the running program; prints "<name> is not running" when there is none.
  Status KillRunningProcess(const SleepFunc& sleep = realSleep) const;

  Result<int64_t> readPidFile() const;
  // The process with this pid, held, when it is our program; null when it is not (a thread's id
  // names no process); an error when it cannot be looked at.
  Result<HeldProcess> openIfOurs(int64_t pid) const;
  bool isOurPid(int64_t pid) const {
    auto held = openIfOurs(pid);
    return held.ok() && *held != nullptr;
  }
  // The first process of the table that is ours, held; ProcessNotFound when none is, an error when
  // one cannot be looked at.
  Result<HeldProcess> scanForProcess() const;
  // The pid file's process when it is ours, else the scan's.
  Result<HeldProcess> findRunning() const;
  // SIGCONT, SIGTERM, up to SHUTDOWN_DELAY_SECONDS of polling, then SIGKILL, all to the process
  // held; returns once it has ended.
  Status killProcess(ProcessHandle& process, const SleepFunc& sleep = realSleep) const;

  static void realSleep(std::chrono::milliseconds d);

 private:
  // Only a process's own id names it (a thread's is passed over), with an owner of the rule.
  bool isOurIdentity(int64_t pid, const ProcessIdentity& identity) const;
  bool isOurArgs(const std::string& args) const;

  std::string pidFile_;
  int64_t gid_;
  OwnerRule isOurOwner_;
  ProcessTable* table_;
};

// The pid at the start of a pid file's bytes (as much as one read gives); pidFile names the
// file in errors.
Result<int64_t> parsePidFileBytes(std::string_view bytes, const std::string& pidFile);

// Prepares the pid file's folder, then makes the monitor. Never fails.
ProcessMonitor NewProcessMonitor(std::string pidFile, int64_t gid, OwnerRule isOurOwner);

// Creates the pid file's folder (0775 under the umask) and gives it group gid and mode
// exactly 0775, through descriptors (see OpenFolder); a link there, or a folder owned by neither
// root nor the real user, is left alone. Problems are only logged at level 3.
void tryCreatePidFileDir(const std::string& pidFile, int64_t gid);

}  // namespace hx::common
