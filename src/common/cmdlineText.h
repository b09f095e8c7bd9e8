#pragma once

#include <string>

#include "common/error.h"

namespace hx::common {

// Edit distance counted in code points: each insertion, deletion or replacement costs 1.
size_t EditDistance(const std::string& a, const std::string& b);

// Number of code points of a UTF-8 text; a stray byte counts as one.
size_t CodePointCount(const std::string& s);

// Removes the quotes of one complete double-quoted string and applies its backslash escapes
// (\a \b \f \n \r \t \v \\ \" \xHH \ooo \uHHHH \UHHHHHHHH). Any other text fails with "invalid syntax".
Result<std::string> UnquoteDoubleQuoted(const std::string& s);

}  // namespace hx::common
