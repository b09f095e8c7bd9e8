#include "common/logredact.h"

#include <utf8proc.h>

#include <cstring>

#include "common/jsonrecord.h"
#include "common/trimspace.h"
#include "common/utf8.h"

namespace hx::common {
namespace {

// The UTF-16 unit of a "\uXXXX" escape at s[i], or -1.
int escapedUnit(const std::string& s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int unit = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    char c = s[k];
    int h = -1;
    if (c >= '0' && c <= '9') h = c - '0';
    if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') h = c - 'A' + 10;
    if (h < 0) return -1;
    unit = unit * 16 + h;
  }
  return unit;
}

bool isHigh(int unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isSurrogate(int unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What a one-letter escape stands for; '"', '\\' and '/' stand for themselves.
char unescaped(char c) {
  static const std::string letters = "bfnrt", chars = "\b\f\n\r\t";
  size_t k = letters.find(c);
  return k == std::string::npos ? c : chars[k];
}

utf8proc_int32_t decodeAt(const std::string& s, size_t i, size_t n) {
  utf8proc_int32_t cp = 0xFFFD;
  utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i), static_cast<utf8proc_ssize_t>(n),
                   &cp);
  return cp;
}

struct CodePoint {
  utf8proc_int32_t cp;
  size_t end;
};

// The character at s[i] as a JSON string reads it, wherever it stands: an escape decoded, a
// lone surrogate or an invalid UTF-8 byte as U+FFFD.
CodePoint codePointAt(const std::string& s, size_t i) {
  if (s[i] == '\\' && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0x80) {
    int unit = escapedUnit(s, i);
    if (unit < 0) return {static_cast<unsigned char>(unescaped(s[i + 1])), i + 2};
    int low = escapedUnit(s, i + 6);
    if (isHigh(unit) && low >= 0xDC00 && low <= 0xDFFF) {
      return {0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), i + 12};
    }
    return {isSurrogate(unit) ? 0xFFFD : unit, i + 6};
  }
  size_t n = Utf8SequenceLength(s, i);
  if (n == 0) return {0xFFFD, i + 1};
  return {decodeAt(s, i, n), i + n};
}

// The character folded as the record reader folds member names, in UTF-8.
std::string folded(utf8proc_int32_t cp) {
  utf8proc_uint8_t enc[4];
  auto n = static_cast<size_t>(utf8proc_encode_char(cp, enc));
  return json::FoldName(std::string_view(reinterpret_cast<const char*>(enc), n));
}

// Names are matched as the record reader matches them, so that no name it would read as a
// secret field is shown as an ordinary one. The name is the string content s[begin, end).
bool isSecretName(const std::string& s, size_t begin, size_t end) {
  std::string name;
  for (size_t i = begin; i < end;) {
    CodePoint c = codePointAt(s, i);
    name += folded(c.cp);
    i = c.end;
  }
  return name.find("password") != std::string::npos || endsWith(name, "key");
}

// Index just past the string that opens at s[i].
size_t stringEnd(const std::string& s, size_t i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      return i + 1;
    }
  }
  return s.size();
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(const std::string& s, size_t i) {
  while (i < s.size() && isJsonSpace(s[i])) ++i;
  return i;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Index just past the value that starts at s[i] in valid JSON; a loop, not recursion.
size_t valueEnd(const std::string& s, size_t i) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return stringEnd(s, i);
  if (s[i] != '{' && s[i] != '[') {  // number, true, false, null
    while (i < s.size() && !isJsonSpace(s[i]) && s[i] != ',' && s[i] != '}' && s[i] != ']') ++i;
    return i;
  }
  size_t depth = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      i = stringEnd(s, i);
      continue;
    }
    ++i;
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      break;
    }
  }
  return i;
}

// Copies valid JSON, replacing the value of every secret member, whatever its type, by the
// string "******"; everything else stays byte for byte.
std::string maskMembers(const std::string& s) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '"') {
      ++i;
      continue;
    }
    size_t nameEnd = stringEnd(s, i);
    size_t value = skipSpace(s, nameEnd);
    if (value == s.size() || s[value] != ':' || !isSecretName(s, i + 1, nameEnd - 1)) {
      i = nameEnd;
      continue;
    }
    value = skipSpace(s, value + 1);
    out.append(s, copied, value - copied);
    out += "\"******\"";
    copied = i = valueEnd(s, value);
  }
  out.append(s, copied);
  return out;
}

// Past white space, byte order marks and control characters at the start of the text.
size_t firstSignificant(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      i += 3;
      continue;
    }
    size_t n = Utf8SequenceLength(s, i);
    if (n == 0) break;
    utf8proc_int32_t cp = decodeAt(s, i, n);
    bool control = cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
    if (!control && !IsUnicodeWhiteSpace(static_cast<char32_t>(cp))) break;
    i += n;
  }
  return i;
}

// The text opens with a JSON token, after what a reader or a broken sender may put first.
bool startsLikeJson(const std::string& s) {
  size_t i = firstSignificant(s);
  if (i == s.size()) return false;
  char c = s[i];
  if (c == '{' || c == '[' || c == '"' || isDigit(c)) return true;
  if (c == '-') return i + 1 < s.size() && isDigit(s[i + 1]);
  for (const char* word : {"true", "false", "null"}) {
    if (s.compare(i, std::strlen(word), word) == 0) return true;
  }
  return false;
}

// Just past the first secret name anywhere in the text, or npos. Where a name begins cannot
// be told in broken text, so every "password" and every "key" counts.
size_t firstSecretNameEnd(const std::string& s) {
  std::string tail;  // the last characters read, folded; only ASCII endings are compared
  for (size_t i = 0; i < s.size();) {
    CodePoint c = codePointAt(s, i);
    tail += folded(c.cp);
    if (endsWith(tail, "password") || endsWith(tail, "key")) return c.end;
    if (tail.size() > 32) tail.erase(0, tail.size() - 16);
    i = c.end;
  }
  return std::string::npos;
}

}  // namespace

std::string RedactForLog(const std::string& body) {
  if (json::Check(body, json::Trailing::WhiteSpaceOnly).ok()) return maskMembers(body);
  if (!startsLikeJson(body)) return body;
  size_t end = firstSecretNameEnd(body);
  if (end == std::string::npos) return body;
  return body.substr(0, end) + "******";
}

}  // namespace hx::common
