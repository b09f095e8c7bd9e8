// The readings of encoded characters: what a text may write at a byte.

#include <cstring>
#include <string>

#include "common/htmlEntities.h"
#include "common/logredactInternal.h"
#include "common/utf8.h"

namespace hx::common::redact {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 unit of a "\uXXXX" escape at s[i], or -1.
int escapedUnit(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = hexValue(s[k]);
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// What a one-letter escape stands for; '"', '\\' and '/' stand for themselves.
char unescaped(char c) {
  static const std::string letters = "bfnrt", chars = "\b\f\n\r\t";
  size_t k = letters.find(c);
  return k == std::string::npos ? c : chars[k];
}

int percentByte(std::string_view s, size_t i) {
  if (i + 3 > s.size() || s[i] != '%') return -1;
  int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

utf8proc_int32_t decodeAt(std::string_view s, size_t i, size_t n) {
  utf8proc_int32_t cp = 0xFFFD;
  utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i), static_cast<utf8proc_ssize_t>(n),
                   &cp);
  return cp;
}

// The character at s[i] as a JSON string reads it, wherever it stands: an escape decoded, a
// lone surrogate or an invalid UTF-8 byte as U+FFFD.
CodePoint codePointAt(std::string_view s, size_t i) {
  if (s[i] == '\\' && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0x80) {
    int unit = escapedUnit(s, i);
    if (unit < 0) return {static_cast<unsigned char>(unescaped(s[i + 1])), i + 2};
    int low = escapedUnit(s, i + 6);
    if (isHigh(unit) && low >= 0xDC00 && low <= 0xDFFF) {
      return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), i + 12};
    }
    return {isSurrogate(unit) ? 0xFFFD : unit, i + 6};
  }
  auto byte = static_cast<unsigned char>(s[i]);
  if (byte < 0x80) return {byte, i + 1};
  size_t n = Utf8SequenceLength(s, i);
  if (n == 0) return {0xFFFD, i + 1};
  return {decodeAt(s, i, n), i + n};
}

// The character at s[i] as the keyed rule reads outside text: as codePointAt, an HTML
// character reference decoded too. Of a reference that stands for two characters the second
// is a mark, a variation selector, a space or the 'j' of "fj", none of which changes what a
// name spells or where it ends, so the first stands for both.
CodePoint textCodePointAt(std::string_view s, size_t i) {
  if (s[i] == '&') {
    HtmlReference r = ReadHtmlReference(s, i);
    if (r.end != 0) return {static_cast<utf8proc_int32_t>(r.first), r.end};
  }
  return codePointAt(s, i);
}

// "\"" "\\" "\/" "\b" "\f" "\n" "\r" "\t" or "\uXXXX" (a pair as one character) at s[i]; a
// negative cp for anything else.
CodePoint jsonEscapeAt(std::string_view s, size_t i) {
  if (i + 1 >= s.size()) return {-1, 0};
  if (s[i + 1] == 'u') {
    if (escapedUnit(s, i) < 0) return {-1, 0};
    return codePointAt(s, i);
  }
  if (std::strchr("\"\\/bfnrt", s[i + 1]) == nullptr || s[i + 1] == '\0') return {-1, 0};
  return {static_cast<unsigned char>(unescaped(s[i + 1])), i + 2};
}

namespace {

// The character "%XX" at s[i] stands for, a UTF-8 sequence of them as one; a negative cp when
// none.
CodePoint percentAt(std::string_view s, size_t i) {
  int lead = percentByte(s, i);
  if (lead < 0) return {-1, 0};
  if (lead < 0x80) return {lead, i + 3};
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (n == 0) return {-1, 0};
  char bytes[4];
  for (size_t k = 0; k < n; ++k) {
    int b = percentByte(s, i + 3 * k);
    if (b < 0) return {-1, 0};
    bytes[k] = static_cast<char>(b);
  }
  std::string_view seq(bytes, n);
  if (Utf8SequenceLength(seq, 0) != n) return {-1, 0};
  return {decodeAt(seq, 0, n), i + 3 * n};
}

Reading reading(CodePoint c) { return {c.cp, -1, c.end}; }

}  // namespace

// Every character the text may write at s[i]: as itself, and as what an escape, a percent
// form, a '+' or a character reference starting there stands for. Inside a valid JSON string
// a backslash only ever starts an escape.
int readingsAt(std::string_view s, size_t i, bool inString, Reading out[2]) {
  int n = 0;
  switch (s[i]) {
    case '\\': {
      CodePoint e = jsonEscapeAt(s, i);
      if (e.cp >= 0) out[n++] = reading(e);
      if (inString) return n;
      break;
    }
    case '%': {
      CodePoint p = percentAt(s, i);
      if (p.cp >= 0) out[n++] = reading(p);
      break;
    }
    case '+':
      out[n++] = {' ', -1, i + 1};
      break;
    case '&': {
      HtmlReference r = ReadHtmlReference(s, i);
      if (r.end != 0) {
        out[n++] = {static_cast<utf8proc_int32_t>(r.first),
                    r.second == 0 ? -1 : static_cast<utf8proc_int32_t>(r.second), r.end};
      }
      break;
    }
    default:
      break;
  }
  auto byte = static_cast<unsigned char>(s[i]);
  if (byte < 0x80) {
    out[n++] = {byte, -1, i + 1};
  } else {
    size_t len = Utf8SequenceLength(s, i);
    out[n++] = len == 0 ? Reading{0xFFFD, -1, i + 1} : Reading{decodeAt(s, i, len), -1, i + len};
  }
  return n;
}

}  // namespace hx::common::redact
