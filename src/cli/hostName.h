#pragma once

#include <string>

namespace hx::cli {

// The kernel's host name; empty when it cannot be read.
std::string HostName();

}  // namespace hx::cli
