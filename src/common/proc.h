#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"

namespace hx::common {

// Changes to workingDir, sets the umask and the real and effective group to gid, then
// replaces the process with executable (args without word 0) or, in the background,
// starts it through a background copy and returns. Failures are FatalErrors (exit 2);
// in the foreground it returns only on failure.
Status Execute(const std::string& executable, const std::string& workingDir, const std::vector<std::string>& args,
               int umask, int64_t gid, bool background);

// Sets the real group id to the effective one; a failure is only logged.
void FixGroups();

// "pid=%d,uid=%d,euid=%d,gid=%d,egid=%d" as of now.
std::string processIdentity();

}  // namespace hx::common
