#include "cli/secureRandom.h"

#include <stdlib.h>

namespace hx::cli {

// arc4random_uniform draws from the kernel's source and already avoids modulo bias.
common::Result<uint32_t> SecureRandomBelow(uint32_t bound) { return arc4random_uniform(bound); }

}  // namespace hx::cli
