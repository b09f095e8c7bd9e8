#include "common/htmlEntities.h"

#include <algorithm>

namespace hx::common {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isAlnum(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What HTML makes of 0x80 to 0x9F: the windows-1252 character, where it has one.
constexpr char32_t kWindows1252[32] = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178,
};

HtmlReference numeric(std::string_view s, size_t i) {
  size_t k = i + 2;
  bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
  if (hex) ++k;
  size_t first = k;
  char32_t v = 0;
  for (; k < s.size(); ++k) {
    int d = hex ? hexDigit(s[k]) : isDigit(s[k]) ? s[k] - '0' : -1;
    if (d < 0) break;
    // Past U+10FFFF it stays there: any number of digits is read.
    v = v > 0x10FFFF ? v : v * (hex ? 16 : 10) + static_cast<char32_t>(d);
  }
  if (k == first) return {};
  if (k < s.size() && s[k] == ';') ++k;
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
  if (v >= 0x80 && v <= 0x9F) v = kWindows1252[v - 0x80];
  return {v, 0, k};
}

const HtmlEntity* find(std::string_view name) {
  const HtmlEntity* end = kHtmlEntities + kHtmlEntityCount;
  const HtmlEntity* e = std::lower_bound(kHtmlEntities, end, name,
                                         [](const HtmlEntity& a, std::string_view b) { return a.name < b; });
  return e != end && e->name == name ? e : nullptr;
}

// The longest name of the list that the text spells after the '&': names are letters and
// digits, so one with ';' can only be the whole run; a shorter one is a legacy name.
HtmlReference named(std::string_view s, size_t i) {
  size_t begin = i + 1, run = 0;
  while (begin + run < s.size() && run < kLongestHtmlEntityName && isAlnum(s[begin + run])) ++run;
  if (run == 0) return {};
  if (begin + run < s.size() && s[begin + run] == ';') {
    if (const HtmlEntity* e = find(s.substr(begin, run + 1))) return {e->first, e->second, begin + run + 1};
  }
  for (size_t n = std::min(run, kLongestLegacyHtmlEntityName); n > 0; --n) {
    if (const HtmlEntity* e = find(s.substr(begin, n))) return {e->first, e->second, begin + n};
  }
  return {};
}

}  // namespace

HtmlReference ReadHtmlReference(std::string_view s, size_t i) {
  if (i + 1 >= s.size() || s[i] != '&') return {};
  return s[i + 1] == '#' ? numeric(s, i) : named(s, i);
}

}  // namespace hx::common
