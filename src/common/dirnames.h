#pragma once

#include <string>
#include <vector>

#include "common/error.h"
#include "common/fd.h"

namespace hx::common {

// Opens a path for reading, close-on-exec: "open <path>: <reason>" on failure.
Result<Fd> OpenForReading(const std::string& path, int extraFlags = 0);

// Opens a folder for listing without ever waiting: a FIFO or device put where a folder belongs
// opens at once and then fails to list ("readdirent <path>: not a directory"), as a regular
// file there always has.
Result<Fd> OpenFolder(const std::string& path);

// Every entry name of an open folder except "." and "..", in listing order.
// The handle stays open and owned by the caller; path only names it in errors.
Result<std::vector<std::string>> ReadDirNames(const Fd& dir, const std::string& path);

}  // namespace hx::common
