#pragma once

#include <cstddef>
#include <string_view>

namespace hx::common {

// One of HTML's named character references: its name as the list writes it (with ';', or
// without for the legacy names HTML also takes bare) and the one or two characters it stands
// for (second is 0 for one).
struct HtmlEntity {
  std::string_view name;
  char32_t first, second;
};

// HTML's whole list, sorted by name (bytewise); generated, see htmlEntityTable.cpp.
extern const HtmlEntity kHtmlEntities[];
extern const size_t kHtmlEntityCount;
extern const size_t kLongestHtmlEntityName;
extern const size_t kLongestLegacyHtmlEntityName;

// What a character reference at s[i] stands for; end is 0 when none starts there.
struct HtmlReference {
  char32_t first = 0, second = 0;  // second is 0 for one character
  size_t end = 0;                  // just past the reference
};

// Reads a character reference as HTML reads one in text: the longest name of the list (a
// legacy one also without ';'), or '#' and decimal or 'x' and hexadecimal digits, any number of
// them, with or without ';'. 0, surrogates and values past U+10FFFF stand for U+FFFD, and
// 0x80 to 0x9F for the windows-1252 characters HTML maps them to.
HtmlReference ReadHtmlReference(std::string_view s, size_t i);

}  // namespace hx::common
