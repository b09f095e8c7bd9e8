/*
 * Lowers the effective group to the real one for a scope and restores it afterwards, or drops a
 * set-group-id group for good. Enter keeps the old effective group in saved_ and marks the scope
 * active only when it actually changed the group. Leave and the destructor restore saved_ at most
 * once between them. Moving a scope moves the active flag to the new object, so only that object
 * restores the group.
 */
#include "common/groupScope.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <utility>

#include "common/fatalError.h"

namespace hx::common {

Result<RealGroupScope> RealGroupScope::Enter() {
  gid_t effective = ::getegid();
  gid_t real = ::getgid();
  // An inactive scope: Leave and the destructor then do nothing.
  if (effective == real) return RealGroupScope(effective, false);
  if (::setegid(real) != 0) {
    return CausedFatal(ExitError, NewSyscallError("setegid", errno),
                       "Unable to set effective gid to real gid");
  }
  return RealGroupScope(effective, true);
}

RealGroupScope::RealGroupScope(RealGroupScope&& other) noexcept
    : saved_(other.saved_), active_(std::exchange(other.active_, false)) {}

RealGroupScope::~RealGroupScope() {
  Status left = Leave();
  if (!left.ok()) {
    std::fprintf(stderr, "%s\n", left.error().Text().c_str());
    std::abort();
  }
}

Status RealGroupScope::Leave() {
  if (!active_) return {};
  // Cleared before the call, so after a failed restore the destructor finds the scope inactive and
  // does not abort on top of the error Leave returned.
  active_ = false;
  if (::setegid(saved_) != 0) {
    return CausedFatalf(ExitError, NewSyscallError("setegid", errno), "Unable to restore effective gid %d",
                        saved_);
  }
  return {};
}

Status DropBorrowedGroup() {
  gid_t real = ::getgid();
  gid_t lent = ::getegid();
  if (lent == real) return {};
#ifdef __linux__
  if (::setresgid(real, real, real) != 0) return NewSyscallError("setresgid", errno);
  gid_t r, e, saved;
  // Success of the call is not taken on trust: all three groups are read back and must equal the
  // real one.
  bool gone = ::getresgid(&r, &e, &saved) == 0 && r == real && e == real && saved == real;
#else
  // Setting the real group as well makes the saved group follow the effective one.
  if (::setregid(real, real) != 0) return NewSyscallError("setregid", errno);
  bool gone = ::getegid() == real;
#endif
  if (!gone) return Errorf("unable to give up the effective group %d", lent);
  return {};
}

}  // namespace hx::common
