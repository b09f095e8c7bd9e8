#pragma once

#include <chrono>
#include <string>

#include "common/error.h"
#include "common/fd.h"

namespace hx::common {

// An exclusive flock on a folder, held while the object lives. The descriptor is
// close-on-exec, so an exec of this process (or of a child) lets the lock go.
class FolderLock {
 public:
  // Waits at most `patience` for the lock: anyone who can read the folder can take it, so an
  // unbounded wait would let any local user stall a start.
  static Result<FolderLock> Acquire(const std::string& dir, std::chrono::milliseconds patience);

 private:
  explicit FolderLock(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace hx::common
