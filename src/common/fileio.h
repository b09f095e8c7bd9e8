#pragma once

#include <string>

#include "common/error.h"

namespace hx::common {

// The whole file; open and read failures are file errors ("open <path>: <reason>").
Result<std::string> ReadWholeFile(const std::string& path);

}  // namespace hx::common
