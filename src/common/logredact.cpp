#include "common/logredact.h"

#include <utf8proc.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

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

// Index just past the value that starts at s[i]; a loop, not recursion, at any depth.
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

// Copies valid JSON text, replacing the value of every secret member, whatever its type,
// by the string "******"; everything else stays byte for byte.
class Masker {
 public:
  explicit Masker(const std::string& s) : s_(s) {}

  std::string Run() {
    for (size_t i = 0; i < s_.size();) {
      char c = s_[i];
      if (c == '"') {
        i = nameNext_ ? member(i) : stringEnd(s_, i);
        continue;
      }
      if (c == '{' || c == '[') {
        inObject_.push_back(c == '{');
        nameNext_ = c == '{';
      } else if (c == '}' || c == ']') {
        if (!inObject_.empty()) inObject_.pop_back();
      } else if (c == ',') {
        nameNext_ = !inObject_.empty() && inObject_.back();
      }
      ++i;
    }
    out_.append(s_, copied_);
    return std::move(out_);
  }

 private:
  // Reads the member whose name opens at s_[i]; returns where its value starts, or ends
  // when the value was masked.
  size_t member(size_t i) {
    nameNext_ = false;
    size_t nameEnd = stringEnd(s_, i);
    bool secret = isSecretName(decodedString(s_, i + 1, std::max(i + 1, nameEnd - 1)));
    i = skipSpace(s_, nameEnd);
    if (i < s_.size() && s_[i] == ':') i = skipSpace(s_, i + 1);
    if (!secret) return i;
    out_.append(s_, copied_, i - copied_);
    out_ += "\"******\"";
    copied_ = valueEnd(s_, i);
    return copied_;
  }

  const std::string& s_;
  std::string out_;
  size_t copied_ = 0;
  std::vector<bool> inObject_;  // one entry per open object or array
  bool nameNext_ = false;
};

}  // namespace

std::string RedactForLog(const std::string& body) {
  // The JSON reader takes a NUL byte for the end of the text; what follows it was never
  // part of the reply as read, and is left out as before.
  std::string text = body.substr(0, body.find('\0'));
  // The masking scan trusts the text's structure, so only valid JSON is rewritten.
  if (!nlohmann::json::accept(mendSurrogates(ValidUtf8(text)))) return body;
  return Masker(text).Run();
}

}  // namespace hx::common
