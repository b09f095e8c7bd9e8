#pragma once

#include <cstddef>
#include <string_view>

namespace hx::common {

inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

// Length of the well-formed UTF-8 sequence at s[i] (no surrogates, no overlong forms), or 0.
size_t Utf8SequenceLength(std::string_view s, size_t i);

}  // namespace hx::common
