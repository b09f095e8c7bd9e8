#pragma once

#include <map>
#include <string>
#include <sys/types.h>

#include "common/error.h"

namespace hx::common {

bool IsRoot();
bool IsEffectiveGroup(gid_t gid);

// The text without its last byte; the caller guarantees at least one.
std::string chop(const std::string& s);

// Unicode lower-casing of a UTF-8 text (simple per-code-point mapping).
std::string ToLowerUnicode(const std::string& s);

// The program name: the lower-cased last element of the executable's path as exec'd.
// Ends the process (reason on standard error, exit 2) when no path can be had.
std::string BinName();

}  // namespace hx::common
