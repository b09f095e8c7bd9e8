#pragma once

#include <sys/types.h>

#include "common/error.h"

namespace hx::common {

// While entered, the process's effective group is its real one: files are opened with the
// caller's own rights, not with the group that a set-group-id executable lends to anyone who
// runs it. The saved set-group-id keeps the lent group for Leave.
class RealGroupScope {
 public:
  // Nothing changes when the two groups are already the same. A failure changes nothing.
  static Result<RealGroupScope> Enter();

  RealGroupScope(RealGroupScope&& other) noexcept;
  RealGroupScope& operator=(RealGroupScope&&) = delete;
  RealGroupScope(const RealGroupScope&) = delete;
  RealGroupScope& operator=(const RealGroupScope&) = delete;
  // A scope left without Leave ends the process when the group cannot be given back.
  ~RealGroupScope();

  // Gives the effective group back; fatal (exit 2) when it cannot, for then the process no
  // longer has the identity that the rest of the run is checked and done with.
  [[nodiscard]] Status Leave();

 private:
  explicit RealGroupScope(gid_t saved, bool active) : saved_(saved), active_(active) {}

  gid_t saved_;
  bool active_;
};

// Gives up a group lent by the set-group-id bit for good: effective and saved group become the
// real one, and the lent group cannot be taken back. Nothing changes when there is none.
Status DropBorrowedGroup();

}  // namespace hx::common
