#pragma once

#include <string>

#include "common/error.h"

namespace hx::common {

// The working directory the process had when it started (captured before main).
Result<std::string> StartupWorkingDir();

// The path given to exec for this process, made absolute against the start-up working
// directory; symbolic links are not resolved.
Result<std::string> ExecutablePath();

// Platform part: the raw path as exec'd, or empty when the system reports none.
std::string RawExecutablePath();

}  // namespace hx::common
