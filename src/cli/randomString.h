#pragma once

#include <string>

#include "common/error.h"

namespace hx::cli {

// length characters, each drawn independently and uniformly from "!" (33) to "}" (125);
// empty for a length of zero or less. Fails with the random source's error.
common::Result<std::string> GenerateRandomASCIIString(int length);

}  // namespace hx::cli
