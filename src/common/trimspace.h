#pragma once

#include <string>
#include <string_view>

namespace hx::common {

// The Unicode White_Space property: a short fixed list that no library call gives directly.
bool IsUnicodeWhiteSpace(char32_t cp);

// The text without Unicode white space (the White_Space property) at either end.
// Invalid UTF-8 bytes are not white space.
std::string TrimSpace(std::string_view s);

}  // namespace hx::common
