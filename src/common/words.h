#pragma once

#include <string>
#include <vector>

#include "common/error.h"

namespace hx::common {

// Splits a text into words by POSIX shell quoting rules, without expansion of any kind:
// Unicode white space separates, '...' is literal, "..." honours \" and \\, a backslash
// outside quotes escapes the next character. Empty words are dropped. Fails on an
// unclosed quote or a trailing backslash.
Result<std::vector<std::string>> SplitWords(const std::string& text);

}  // namespace hx::common
