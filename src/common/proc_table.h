#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"

namespace hx::common {

// The kernel's process table, per platform. Pids are the kernel's 32-bit values.

// True when a live process has this id; a zombie (a process that has ended and waits for its
// parent's wait) is not running.
bool isRunning(int32_t pid);

// The ids of all processes, in the kernel's order.
Result<std::vector<int32_t>> getAllProcesses();

// The process's arguments, joined by one blank.
Result<std::string> getProcessArgs(int32_t pid);

// Whom a process runs as.
struct ProcessCredentials {
  uint32_t realUid;
  uint32_t effectiveUid;
  uint32_t realGid;
  uint32_t effectiveGid;
};

// The real and effective user and group ids of a live process; fails for a process that no
// longer runs, as isRunning would tell, without asking separately.
Result<ProcessCredentials> getProcessCredentials(int32_t pid);

// Which process a pid names and whom it runs as. Linux gives threads ids from the same range as
// processes: a thread's id reads as its process in many places, but only the process's own id
// (its first thread's) names it.
struct ProcessIdentity {
  int32_t processId;
  ProcessCredentials owner;
};

// What ProcessHandle::Signal answers for a process that /proc shows but that runs outside this
// process's pid namespace; no errno has this value.
inline constexpr int kOutOfReach = -1;
// What ProcessHandle::Signal answers where the send says "no such process" of a process that
// /proc shows running (a system-call filter's answer, not the kernel's); no errno has this value.
inline constexpr int kDeniedAsGone = -2;

// One process of the table, held from the identity check to the last signal, so that what is
// read of it and every signal concern that process even once its pid has gone to another.
// A read fails with ProcessNotFound once the process has ended; any other failure means that it
// could not be looked at, which tells nothing of whether it runs.
class ProcessHandle {
 public:
  virtual ~ProcessHandle() = default;
  virtual int32_t pid() const = 0;
  // As getProcessArgs, of the process held.
  virtual Result<std::string> Args() = 0;
  // Of the process held; the owner as getProcessCredentials.
  virtual Result<ProcessIdentity> Identity() = 0;
  // True while the process held runs; false once it has ended (a zombie has). Asked after the
  // reads, it tells that they were the process's own.
  virtual bool Running() = 0;
  // 0, or the errno of the send; ESRCH once the process held has ended (a zombie has);
  // kOutOfReach while it runs where no signal from this process reaches it; kDeniedAsGone.
  virtual int Signal(int sig) = 0;
  // Waits at most `limit` for the process held to end; true once it has.
  virtual bool EndsWithin(std::chrono::milliseconds limit);
};

// When a process started: macOS, since 1970; Linux, since boot. A pid given to another process
// shows another start time.
struct ProcessStartTime {
  int64_t seconds;
  int32_t microseconds;
  bool operator==(const ProcessStartTime&) const = default;
};

// What the kernel's record of a pid tells of the process that has it now.
struct ProcessStamp {
  ProcessStartTime started;
  bool ended;  // a zombie has ended
};

// A process held by its start time where the kernel offers nothing better to hold it by (macOS;
// Linux without pidfd_open): its pid's record must still show that start time, and no end, when
// the reads are confirmed and before every signal, which goes by pid unless Send has better.
class StartTimeHandle : public ProcessHandle {
 public:
  // The start time read when the process was taken hold of.
  StartTimeHandle(int32_t pid, ProcessStartTime started) : pid_(pid), started_(started) {}
  // Only where Stamp can read nothing but the process taken hold of (or fails once it is gone):
  // the start time is then taken at the first look, when the reads are confirmed.
  explicit StartTimeHandle(int32_t pid) : pid_(pid) {}
  int32_t pid() const override { return pid_; }
  bool Running() override;
  int Signal(int sig) override;

 protected:
  // The record that the pid has now.
  virtual Result<ProcessStamp> Stamp() = 0;
  // Sends by pid: 0 or the errno; ESRCH once the process held has gone.
  virtual int Send(int sig);

 private:
  int32_t pid_;
  std::optional<ProcessStartTime> started_;
};

// What a scan asks of a process before it takes hold of it: its owner first, then, only if the
// owner passes, its arguments.
struct ProcessFilter {
  std::function<bool(const ProcessIdentity&)> owner;
  std::function<bool(const std::string&)> args;
};

// The kernel's process table, behind a seam for the tests.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // As getAllProcesses.
  virtual Result<std::vector<int32_t>> Pids() = 0;
  // Takes hold of the process that has this pid now; ProcessNotFound when none has, another
  // error when it cannot be looked at.
  virtual Result<std::unique_ptr<ProcessHandle>> Open(int32_t pid) = 0;
  // A first look, without taking hold, where that costs less: false when the filter turns the
  // process away, true when it passes or when only a look through Open can tell. What passes
  // is looked at again through Open before anything is done with it. Fails as Open does.
  virtual Result<bool> MayPass(int32_t pid, const ProcessFilter& filter) {
    (void)pid;
    (void)filter;
    return true;
  }
};

// The platform's own table.
ProcessTable& SystemProcessTable();

#ifdef __linux__
// The table as Linux has it where pidfd_open is refused: every process held by its /proc folder
// and its start time.
ProcessTable& StartTimeProcessTable();
#endif

}  // namespace hx::common
