// The readings of encoded characters: what a text may write at a byte, layer upon layer.

#include <algorithm>
#include <cstring>
#include <set>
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

bool isTrigger(utf8proc_int32_t cp) { return cp == '\\' || cp == '%' || cp == '&'; }

bool isHex(char c) { return hexValue(c) >= 0; }

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The value of the hex digits s[from, to), or -1 when one is not.
long hexRun(std::string_view s, size_t from, size_t to) {
  long v = 0;
  for (size_t k = from; k < to; ++k) {
    if (!isHex(s[k])) return -1;
    v = v * 16 + hexValue(s[k]);
  }
  return v;
}

// The character that s, wholly, writes as a backslash escape of the string literals services
// print values in (JSON, JavaScript, Python, Ruby), or -1: "\'" "\#" "\?" "\`" and JSON's own,
// the letters of control characters, octal up to 0377, "\xHH" (a UTF-8 sequence of them as one
// character too), "\uXXXX" (a pair as one), "\u{...}" and "\UXXXXXXXX".
utf8proc_int32_t literalEscape(std::string_view s) {
  size_t n = s.size();
  if (n < 2 || s[0] != '\\') return -1;
  char c = s[1];
  if (n == 2) {
    if (std::strchr("\"\\/'#?`", c) != nullptr && c != '\0') return static_cast<unsigned char>(c);
    static const std::string letters = "bfnrtvaes", chars = "\b\f\n\r\t\v\a\x1b ";
    size_t k = letters.find(c);
    if (k != std::string::npos) return static_cast<unsigned char>(chars[k]);
  }
  if (isOctal(c) && n <= 4) {
    int v = 0;
    for (size_t k = 1; k < n; ++k) {
      if (!isOctal(s[k])) return -1;
      v = v * 8 + (s[k] - '0');
    }
    return v <= 0377 ? v : -1;
  }
  // A run of byte escapes ("\xc3\xa4", "\303\244": bytes literals, C-like quoting) stands for
  // the one character its bytes spell in UTF-8.
  if ((c == 'x' || isOctal(c)) && n % 4 == 0 && n <= 16) {
    char bytes[4];
    for (size_t k = 0; k < n; k += 4) {
      long b = -1;
      if (s[k] == '\\' && c == 'x' && s[k + 1] == 'x') b = hexRun(s, k + 2, k + 4);
      if (s[k] == '\\' && c != 'x' && isOctal(s[k + 1]) && isOctal(s[k + 2]) && isOctal(s[k + 3])) {
        b = (s[k + 1] - '0') * 64 + (s[k + 2] - '0') * 8 + (s[k + 3] - '0');
      }
      if (b < 0 || b > 0377) return -1;
      bytes[k / 4] = static_cast<char>(b);
    }
    if (n == 4) return static_cast<unsigned char>(bytes[0]);
    std::string_view seq(bytes, n / 4);
    return Utf8SequenceLength(seq, 0) == seq.size() ? decodeAt(seq, 0, seq.size()) : -1;
  }
  if (c == 'u' && n >= 4 && s[2] == '{') {
    long v = n <= 10 && s[n - 1] == '}' && n > 4 ? hexRun(s, 3, n - 1) : -1;
    return v < 0 || v > 0x10FFFF ? -1 : static_cast<utf8proc_int32_t>(v);
  }
  if (c == 'u' && (n == 6 || n == 12)) {
    if (escapedUnit(s, 0) < 0 || (n == 12 && escapedUnit(s, 6) < 0)) return -1;
    CodePoint p = codePointAt(s, 0);
    return p.end == n ? p.cp : -1;
  }
  if (c == 'U' && n == 10) {
    long v = hexRun(s, 2, 10);
    return v < 0 || v > 0x10FFFF ? -1 : static_cast<utf8proc_int32_t>(v);
  }
  return -1;
}

// Whether some escape literalEscape reads begins with s.
bool literalEscapePrefix(std::string_view s) {
  size_t n = s.size();
  if (n <= 2) return true;
  char c = s[1];
  if (isOctal(c) && n <= 4) return isOctal(s[n - 1]);
  if (isOctal(c)) {
    size_t k = (n - 1) % 4;
    return n <= 16 && s[4] == '\\' && (k == 0 ? s[n - 1] == '\\' : isOctal(s[n - 1]));
  }
  if (c == 'x') {
    size_t k = (n - 1) % 4;
    return n <= 16 && (k == 0 ? s[n - 1] == '\\' : k == 1 ? s[n - 1] == 'x' : isHex(s[n - 1]));
  }
  if (c == 'U') return n <= 10 && isHex(s[n - 1]);
  if (c != 'u') return false;
  if (s[2] == '{') return n == 3 || (n <= 10 && (isHex(s[n - 1]) || (s[n - 1] == '}' && n > 4)) && s[n - 2] != '}');
  size_t k = n - 1;
  return n <= 12 && (k < 6 ? isHex(s[k]) : k == 6 ? s[k] == '\\' : k == 7 ? s[k] == 'u' : isHex(s[k]));
}

// Whether some character reference begins with s ("&" and what follows).
bool htmlReferencePrefix(std::string_view s) {
  constexpr size_t kLongestNumeric = 40;  // far beyond any code point, leading zeros too
  size_t n = s.size();
  if (n <= 1) return true;
  if (s[1] == '#') {
    if (n == 2 || n > kLongestNumeric) return n == 2;
    bool hex = s[2] == 'x' || s[2] == 'X';
    if (hex && n == 3) return true;
    char last = s[n - 1];
    bool digit = hex ? isHex(last) : last >= '0' && last <= '9';
    return digit || (last == ';' && n > (hex ? 4u : 3u) && s[n - 2] != ';');
  }
  std::string_view name = s.substr(1);
  const HtmlEntity* end = kHtmlEntities + kHtmlEntityCount;
  const HtmlEntity* e = std::lower_bound(kHtmlEntities, end, name,
                                         [](const HtmlEntity& a, std::string_view b) { return a.name < b; });
  return e != end && e->name.substr(0, name.size()) == name;
}

bool percentPrefix(std::string_view s) {
  size_t n = s.size(), k = (n - 1) % 3;
  return n <= 12 && (k == 0 ? s[n - 1] == '%' : isHex(s[n - 1]));
}

}  // namespace

Reader::Reader(std::string_view s, bool inString) : s_(s), inString_(inString) {}

const std::vector<Reading>& Reader::At(size_t i) {
  auto byte = static_cast<unsigned char>(s_[i]);
  // No decoding starts at any other byte, in any layer.
  bool quick = byte == '+' || !(byte == '\\' || byte == '%' || byte == '&');
  if (quick) {
    quick_.assign(1, raw(i));
    if (byte == '+') quick_.push_back({' ', -1, i + 1});
    return quick_;
  }
  // Bytes passed are read no more; what is kept for those ahead is bounded by how far a form
  // reaches, and dropping costs a constant a reading, amortized.
  if (cache_.size() > pruneAt_) {
    for (auto it = cache_.begin(); it != cache_.end();) it = it->first / (kLayers + 1) < i ? cache_.erase(it) : ++it;
    pruneAt_ = std::max<size_t>(4096, 2 * cache_.size());
  }
  return at(i, kLayers);
}

Reading Reader::raw(size_t i) const {
  auto byte = static_cast<unsigned char>(s_[i]);
  if (byte < 0x80) return {byte, -1, i + 1};
  size_t len = Utf8SequenceLength(s_, i);
  return len == 0 ? Reading{0xFFFD, -1, i + 1} : Reading{decodeAt(s_, i, len), -1, i + len};
}

const std::vector<Reading>& Reader::at(size_t i, int layer) {
  static const std::vector<Reading> none;
  if (i >= s_.size()) return none;
  uint64_t key = static_cast<uint64_t>(i) * (kLayers + 1) + static_cast<uint64_t>(layer);
  auto found = cache_.find(key);
  if (found != cache_.end()) return found->second;
  std::vector<Reading> out;
  if (layer == 0) {
    // Inside a JSON string the first layer is the string's own characters, and its bytes too:
    // a service may put what another decoding reads into the string as it is, so that one of
    // its backslashes begins an escape of that decoding and the next a JSON one.
    CodePoint e = inString_ && s_[i] == '\\' ? jsonEscapeAt(s_, i) : CodePoint{-1, 0};
    if (e.cp >= 0) out.push_back(reading(e));
    out.push_back(raw(i));
  } else {
    out = at(i, layer - 1);
    decode(i, layer, out);
  }
  return cache_.emplace(key, std::move(out)).first->second;
}

void Reader::add(std::vector<Reading>& out, Reading r) {
  for (const Reading& o : out) {
    if (o.cp == r.cp && o.second == r.second && o.end == r.end) return;
  }
  out.push_back(r);
}

// What the decodings read in the characters of the layer below that begin at s[i]. A form is
// read along every way the layer below writes it, each way a path of its characters; paths
// that reach the same byte with the same characters are one.
void Reader::decode(size_t i, int layer, std::vector<Reading>& out) {
  std::vector<Reading> below = at(i, layer - 1);
  struct Path {
    std::string chars;
    size_t end;
  };
  std::vector<Path> open;
  // Paths that reach the same byte with the same characters are one; no more are needed, as
  // a form is at most as long as its longest prefix, so none is ever left unread.
  std::set<std::pair<size_t, std::string>> seen;
  // A reference read straight from the text, of any length.
  if (layer == 1 && s_[i] == '&') {
    HtmlReference r = ReadHtmlReference(s_, i);
    if (r.end != 0) {
      add(out, {static_cast<utf8proc_int32_t>(r.first), r.second == 0 ? -1 : static_cast<utf8proc_int32_t>(r.second),
                r.end});
    }
  }
  for (const Reading& r : below) {
    if (r.second >= 0) continue;
    if (r.cp == '+') add(out, {' ', -1, r.end});
    if (isTrigger(r.cp)) open.push_back({std::string(1, static_cast<char>(r.cp)), r.end});
  }
  while (!open.empty()) {
    Path p = std::move(open.back());
    open.pop_back();
    switch (p.chars[0]) {
      case '\\': {
        utf8proc_int32_t cp = literalEscape(p.chars);
        if (cp >= 0) add(out, {cp, -1, p.end});
        break;
      }
      case '%': {
        CodePoint c = percentAt(p.chars, 0);
        if (c.cp >= 0 && c.end == p.chars.size()) add(out, {c.cp, -1, p.end});
        break;
      }
      default: {
        HtmlReference r = ReadHtmlReference(p.chars, 0);
        if (r.end == p.chars.size()) {
          add(out, {static_cast<utf8proc_int32_t>(r.first), r.second == 0 ? -1 : static_cast<utf8proc_int32_t>(r.second),
                    p.end});
        }
        break;
      }
    }
    for (const Reading& r : at(p.end, layer - 1)) {
      if (r.second >= 0 || r.cp <= 0x20 || r.cp >= 0x7F) continue;
      std::string chars = p.chars + static_cast<char>(r.cp);
      bool viable = chars[0] == '\\'  ? literalEscapePrefix(chars)
                    : chars[0] == '%' ? percentPrefix(chars)
                                      : htmlReferencePrefix(chars);
      if (!viable) continue;
      if (!seen.insert({r.end, chars}).second) continue;
      open.push_back({std::move(chars), r.end});
    }
  }
}

}  // namespace hx::common::redact
