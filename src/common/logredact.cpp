#include "common/logredact.h"

#include <utf8proc.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "common/jsonwrite.h"
#include "common/misc.h"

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

// The parser refuses escaped lone surrogates, which would leave the whole body unmasked;
// for the check that the body is JSON they become U+FFFD, as in any other reading of a reply.
std::string mendSurrogates(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i++];
      continue;
    }
    int unit = escapedUnit(s, i);
    if (isHigh(unit) && escapedUnit(s, i + 6) >= 0xDC00 && escapedUnit(s, i + 6) <= 0xDFFF) {
      out.append(s, i, 12);
      i += 12;
    } else if (isSurrogate(unit)) {
      out += "\\ufffd";
      i += 6;
    } else {
      out.append(s, i, 2);  // any other escape, "\\" included, stays whole
      i += 2;
    }
  }
  return out;
}

bool isSecretName(const std::string& name) {
  std::string n = ToLowerUnicode(name);
  return n.find("password") != std::string::npos || (n.size() >= 3 && n.compare(n.size() - 3, 3, "key") == 0);
}

// What a one-letter escape stands for; '"', '\\' and '/' stand for themselves.
char unescaped(char c) {
  static const std::string letters = "bfnrt", chars = "\b\f\n\r\t";
  size_t k = letters.find(c);
  return k == std::string::npos ? c : chars[k];
}

// The text of the JSON string whose content is s[begin, end), escapes decoded; a lone
// surrogate reads as U+FFFD.
std::string decodedString(const std::string& s, size_t begin, size_t end) {
  std::string out;
  for (size_t i = begin; i < end;) {
    int unit = escapedUnit(s, i);
    if (s[i] != '\\' || i + 1 >= end) {
      out += s[i++];
      continue;
    }
    if (unit < 0) {
      out += unescaped(s[i + 1]);
      i += 2;
      continue;
    }
    i += 6;
    int low = escapedUnit(s, i);
    utf8proc_int32_t cp = unit;
    if (isHigh(unit) && low >= 0xDC00 && low <= 0xDFFF) {
      cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    } else if (isSurrogate(unit)) {
      cp = 0xFFFD;
    }
    utf8proc_uint8_t enc[4];
    out.append(reinterpret_cast<const char*>(enc), static_cast<size_t>(utf8proc_encode_char(cp, enc)));
  }
  return out;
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

// Index just past the value that starts at s[i]; a loop, not recursion, at any depth. In
// broken JSON only a string's end can be told (its closing quote, else the end of the text):
// any other value there takes the rest of the text.
size_t valueEnd(const std::string& s, size_t i, bool broken) {
  if (i >= s.size()) return i;
  if (s[i] == '"') return stringEnd(s, i);
  if (broken) return s.size();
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

// Copies the text, replacing the value of every secret member, whatever its type, by the
// string "******"; everything else stays byte for byte. A member is any string followed by a
// colon: in valid JSON exactly the member names, in broken JSON what a reader would take for
// one.
std::string mask(const std::string& s, bool broken) {
  std::string out;
  size_t copied = 0;
  bool secretValue = false;  // the string at i is a masked value
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '"') {
      ++i;
      continue;
    }
    size_t nameEnd = stringEnd(s, i);
    size_t value = skipSpace(s, nameEnd);
    // A secret value followed by a colon names the next value; whether its own text sounds
    // secret must not show.
    bool secret = secretValue;
    secretValue = false;
    if (value == s.size() || s[value] != ':' ||
        !(secret || isSecretName(decodedString(s, i + 1, nameEnd - 1)))) {
      i = nameEnd;
      continue;
    }
    value = skipSpace(s, value + 1);
    if (value == s.size()) break;
    out.append(s, copied, value - copied);
    out += "\"******\"";
    copied = valueEnd(s, value, broken);
    secretValue = s[value] == '"';
    i = secretValue ? value : copied;
  }
  out.append(s, copied);
  return out;
}

// The text opens with a JSON token: what may be JSON, even when broken further on.
bool beginsAsJson(const std::string& s) {
  size_t i = skipSpace(s, 0);
  if (i == s.size()) return false;
  char c = s[i];
  if (c == '{' || c == '[' || c == '"' || isDigit(c)) return true;
  if (c == '-') return i + 1 < s.size() && isDigit(s[i + 1]);
  for (const char* word : {"true", "false", "null"}) {
    if (s.compare(i, std::strlen(word), word) == 0) return true;
  }
  return false;
}

}  // namespace

std::string RedactForLog(const std::string& body) {
  // The JSON reader takes a NUL byte for the end of the text; what follows it was never
  // part of the reply as read, and is left out as before.
  std::string text = body.substr(0, body.find('\0'));
  if (nlohmann::json::accept(mendSurrogates(ValidUtf8(text)))) return mask(text, false);
  if (!beginsAsJson(body)) return body;
  return mask(body, true);
}

}  // namespace hx::common
