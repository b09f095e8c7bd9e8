#pragma once

#include <cstdint>

#include "common/error.h"

namespace hx::cli {

// A uniform integer in [0, bound) from the system's cryptographically secure source;
// bound must be positive.
common::Result<uint32_t> SecureRandomBelow(uint32_t bound);

}  // namespace hx::cli
