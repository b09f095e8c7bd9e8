#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"

namespace hx::common {

// The kernel's process table, per platform. Pids are the kernel's 32-bit values.

// True when a live process has this id; a zombie is not running.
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

// Whether a process's arguments are the cheaper read here. Looking for one process among all,
// the cheaper of the two tests goes first, since either turns away nearly every other process.
extern const bool argsBeforeOwner;

}  // namespace hx::common
