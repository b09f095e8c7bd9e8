#include "cli/secureRandom.h"

#include <unistd.h>

#include <cerrno>

namespace hx::cli {

common::Result<uint32_t> SecureRandomBelow(uint32_t bound) {
  // Draws at or above the largest multiple of bound are rejected so that no value is favoured.
  const uint64_t span = uint64_t{1} << 32;
  const uint64_t limit = span - span % bound;
  for (;;) {
    uint32_t draw = 0;
    if (getentropy(&draw, sizeof draw) != 0) {
      return common::NewSyscallError("getentropy", errno);
    }
    if (draw < limit) return draw % bound;
  }
}

}  // namespace hx::cli
