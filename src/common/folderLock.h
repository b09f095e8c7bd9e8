#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/error.h"
#include "common/fd.h"

namespace hx::common {

// An exclusive flock on a lock file in a folder, held while the object lives. The descriptor is
// close-on-exec, so an exec of this process (or of a child) lets the lock go.
// Only those the lock is for can open the file, so no one else can hold it: root alone, or root
// and the members of one group.
class FolderLock {
 public:
  // The lock is root's alone.
  static constexpr int64_t kRootOnly = -1;

  // Takes the lock on the file `name` in the folder `dir`, made when missing: mode 0600, or 0660
  // and group `sharedGid` when the group shares it. A file that others could open, or that
  // someone else could swap (its folder is not root's, or the group's where it is shared), is
  // refused with the reason. Waits at most `patience` for a holder to let go.
  static Result<FolderLock> Acquire(const std::string& dir, const std::string& name, int64_t sharedGid,
                                    std::chrono::milliseconds patience);

 private:
  explicit FolderLock(Fd fd) : fd_(std::move(fd)) {}
  Fd fd_;
};

}  // namespace hx::common
