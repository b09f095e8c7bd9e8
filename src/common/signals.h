#pragma once

#include <string>

namespace hx::common {

// The short text for a signal as macOS words it ("terminated", "segmentation fault");
// "signal N" for a number without one.
std::string SignalDescription(int sig);

// "exit status N" or "signal: <description>" for a wait status, as error texts read.
std::string WaitStatusText(int waitStatus);

}  // namespace hx::common
