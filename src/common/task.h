#pragma once

#include <cstdio>

namespace hx::common {

// Where task following writes its progress line; standard output unless replaced.
// Returns the previous stream.
FILE* SetProgressOutput(FILE* out);

}  // namespace hx::common
