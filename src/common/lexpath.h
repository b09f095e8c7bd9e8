#pragma once

#include <string>

namespace hx::common {

// Collapses repeated "/", resolves "." and ".." without touching the file system; "" gives ".".
std::string LexicalClean(const std::string& path);

// The path without its last element, cleaned; "." when there is no folder part.
std::string LexicalDir(const std::string& path);

}  // namespace hx::common
