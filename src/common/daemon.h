#pragma once

namespace hx::common {

// In a background copy (marker in the environment) reads the hand-off frame from
// descriptor 3 and replaces the process with it; never returns then. Otherwise returns
// at once having changed nothing.
void DaemonCheck();

}  // namespace hx::common
