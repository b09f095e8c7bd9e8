#pragma once

#include <string>

#include "common/error.h"
#include "common/fd.h"

namespace hx::common {

// An exclusive flock on a folder, held while the object lives. The descriptor is
// close-on-exec, so an exec of this process (or of a child) lets the lock go.
class FolderLock {
 public:
  // Blocks until the lock is had.
  static Result<FolderLock> Acquire(const std::string& dir);

 private:
  explicit FolderLock(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace hx::common
