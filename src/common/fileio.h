#pragma once

#include <string>

#include "common/error.h"

namespace hx::common {

// The whole file; open and read failures are file errors ("open <path>: <reason>").
Result<std::string> ReadWholeFile(const std::string& path);

// The whole file, when it is a regular one; the open never blocks. A folder fails as its read
// would ("read <path>: is a directory"); a FIFO or device is not read ("<path> is not a
// regular file"), since it could hold the reader forever or never end.
Result<std::string> ReadRegularFile(const std::string& path);

}  // namespace hx::common
