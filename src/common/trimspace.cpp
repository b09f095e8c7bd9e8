#include "common/trimspace.h"

#include <utf8proc.h>

namespace hx::common {

bool IsUnicodeWhiteSpace(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

namespace {

// Length in bytes of the code point starting at p, or 0 when it is not white space.
size_t spaceAt(std::string_view s, size_t p) {
  utf8proc_int32_t cp;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + p),
                            static_cast<utf8proc_ssize_t>(s.size() - p), &cp);
  return n > 0 && IsUnicodeWhiteSpace(static_cast<char32_t>(cp)) ? static_cast<size_t>(n) : 0;
}

}  // namespace

std::string TrimSpace(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    size_t n = spaceAt(s, begin);
    if (n == 0) break;
    begin += n;
  }
  // Scan forward so that multi-byte characters are decoded from their first byte.
  size_t end = begin;
  for (size_t p = begin; p < s.size();) {
    size_t n = spaceAt(s, p);
    if (n == 0) {
      utf8proc_int32_t cp;
      auto m = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + p),
                                static_cast<utf8proc_ssize_t>(s.size() - p), &cp);
      p += m > 0 ? static_cast<size_t>(m) : 1;
      end = p;
    } else {
      p += n;
    }
  }
  return std::string(s.substr(begin, end - begin));
}

}  // namespace hx::common
