#include "common/logredact.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

#include "common/jsonrecord.h"
#include "common/trimspace.h"
#include "common/utf8.h"

namespace hx::common {
namespace {

// The UTF-16 unit of a "\uXXXX" escape at s[i], or -1.
int escapedUnit(std::string_view s, size_t i) {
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

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// What a one-letter escape stands for; '"', '\\' and '/' stand for themselves.
char unescaped(char c) {
  static const std::string letters = "bfnrt", chars = "\b\f\n\r\t";
  size_t k = letters.find(c);
  return k == std::string::npos ? c : chars[k];
}

utf8proc_int32_t decodeAt(std::string_view s, size_t i, size_t n) {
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

// The character folded as the record reader folds member names, as far as secret names go:
// the ASCII letter it folds to, or 0 for any other character.
char foldedLetter(utf8proc_int32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
  utf8proc_uint8_t enc[4];
  auto n = static_cast<size_t>(utf8proc_encode_char(cp, enc));
  std::string f = json::FoldName(std::string_view(reinterpret_cast<const char*>(enc), n));
  return f.size() == 1 ? f[0] : '\0';
}

// The last eight characters read, folded, one byte each: enough to tell whether they end a
// secret name's letters.
class Tail {
 public:
  void Push(char c) { chars_ = chars_ << 8 | static_cast<unsigned char>(c); }
  bool EndsWithPassword() const { return chars_ == packed("password"); }
  bool EndsWithKey() const { return (chars_ & 0xFFFFFF) == packed("key"); }

 private:
  static constexpr uint64_t packed(std::string_view word) {
    uint64_t v = 0;
    for (char c : word) v = v << 8 | static_cast<unsigned char>(c);
    return v;
  }
  uint64_t chars_ = 0;
};

// Names are matched as the record reader matches them, so that no name it would read as a
// secret field is shown as an ordinary one. The name is the string content s[begin, end).
bool isSecretName(std::string_view s, size_t begin, size_t end) {
  std::string name;
  for (size_t i = begin; i < end;) {
    CodePoint c = codePointAt(s, i);
    utf8proc_uint8_t enc[4];
    auto n = static_cast<size_t>(utf8proc_encode_char(c.cp, enc));
    name += json::FoldName(std::string_view(reinterpret_cast<const char*>(enc), n));
    i = c.end;
  }
  return name.find("password") != std::string::npos || endsWith(name, "key");
}

bool isQuote(utf8proc_int32_t cp) { return cp == '"' || cp == '\''; }

// Letters, marks, digits and the joiners of compound names (api_key, X-Api-Key, db.password).
bool isNameChar(utf8proc_int32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_' ||
           cp == '-' || cp == '.';
  }
  // utf8proc orders its categories letters (Lu..Lo), marks (Mn..Me), numbers (Nd..No).
  utf8proc_category_t category = utf8proc_category(cp);
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_NO;
}

// What may stand between a name and the ':' or '=' that makes it a key.
bool isKeyGap(utf8proc_int32_t cp) {
  return isQuote(cp) || cp == '\\' || IsUnicodeWhiteSpace(static_cast<char32_t>(cp));
}

constexpr size_t npos = std::string_view::npos;
constexpr std::string_view kMask = "******";

// Just past the first secret name used as a key in the text, or npos. A name is a run of name
// characters, or what stands between two like quotes; it is a key when it stands in quotes
// ("password", \"accountPassword\", 'key') or when ':' or '=' follows it after nothing but
// quotes, backslashes and white space. Prose that merely mentions a password has neither.
size_t firstKeyedNameEnd(std::string_view s) {
  Tail tail;
  size_t count = 0;                    // characters read
  size_t passwordEnd = npos;           // count when the last "password" was read
  size_t keyEnd = npos;                // count when the last "key" was read
  size_t runStart = npos;              // count at the start of the current run of name characters
  bool runQuoted = false;              // a quote stands right before that run
  size_t spanStart[2] = {npos, npos};  // count just past the last '"' and the last '\''
  size_t pending = npos;               // where a secret name ended that a ':' or '=' would make a key
  bool lastWasQuote = false;
  for (size_t i = 0; i < s.size();) {
    CodePoint c = codePointAt(s, i);
    bool nameChar = isNameChar(c.cp);
    if (runStart != npos && !nameChar) {
      bool secret = (passwordEnd != npos && passwordEnd >= runStart + 8) || keyEnd == count;
      if (secret && runQuoted && isQuote(c.cp)) return i;
      if (secret && pending == npos) pending = i;
      runStart = npos;
    }
    if (isQuote(c.cp)) {
      size_t& start = spanStart[c.cp == '"' ? 0 : 1];
      bool secret = start != npos && ((passwordEnd != npos && passwordEnd >= start + 8) ||
                                      (keyEnd == count && keyEnd >= start + 3));
      if (secret && pending == npos) pending = i;
      start = count + 1;
    } else if (c.cp == ':' || c.cp == '=') {
      if (pending != npos) return pending;
    } else if (!isKeyGap(c.cp)) {
      pending = npos;
    }
    if (nameChar && runStart == npos) {
      runStart = count;
      runQuoted = lastWasQuote;
    }
    tail.Push(foldedLetter(c.cp));
    ++count;
    if (tail.EndsWithPassword()) passwordEnd = count;
    if (tail.EndsWithKey()) keyEnd = count;
    lastWasQuote = isQuote(c.cp);
    i = c.end;
  }
  return npos;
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

// The string whose content is s[begin, end) as shown: cut after its first keyed secret name.
void appendStringContent(std::string& out, std::string_view s, size_t begin, size_t end) {
  size_t cut = firstKeyedNameEnd(s.substr(begin, end - begin));
  if (cut == npos) {
    out.append(s, begin, end - begin);
  } else {
    out.append(s, begin, cut);
    out += kMask;
  }
}

// Copies valid JSON, replacing the value of every secret member, whatever its type, by the
// string "******", and the rest of every string after a keyed secret name in it by "******";
// everything else stays byte for byte, and the copy is valid JSON.
std::string maskMembers(const std::string& s) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '"') {
      ++i;
      continue;
    }
    size_t end = stringEnd(s, i);
    out.append(s, copied, i + 1 - copied);
    appendStringContent(out, s, i + 1, end - 1);
    out += '"';
    copied = end;
    size_t value = skipSpace(s, end);
    if (value == s.size() || s[value] != ':' || !isSecretName(s, i + 1, end - 1)) {
      i = end;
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
size_t firstSecretNameEnd(std::string_view s) {
  Tail tail;
  for (size_t i = 0; i < s.size();) {
    CodePoint c = codePointAt(s, i);
    tail.Push(foldedLetter(c.cp));
    if (tail.EndsWithPassword() || tail.EndsWithKey()) return c.end;
    i = c.end;
  }
  return npos;
}

// The text up to cut, then the mask; the whole text when cut is npos.
std::string cutAt(std::string_view s, size_t cut) {
  if (cut == npos) return std::string(s);
  std::string out(s.substr(0, cut));
  out += kMask;
  return out;
}

}  // namespace

std::string RedactForLog(const std::string& body) {
  if (json::Check(body, json::Trailing::WhiteSpaceOnly).ok()) return maskMembers(body);
  if (startsLikeJson(body)) return cutAt(body, firstSecretNameEnd(body));
  return RedactText(body);
}

std::string RedactText(std::string_view text) { return cutAt(text, firstKeyedNameEnd(text)); }

}  // namespace hx::common
