/*
 * Provides text helpers for the command-line parser: code point counting and edit distance over
 * UTF-8 decoded with utf8proc, and unquoting of double-quoted option values. Decoding never fails,
 * because each byte utf8proc rejects becomes U+FFFD and counts as one code point. Unquoting walks
 * the body once, copying plain bytes and handing each backslash to ApplyEscape, which returns the
 * index where scanning resumes.
 */
#include "common/cmdlineText.h"

#include <algorithm>
#include <optional>
#include <utf8proc.h>
#include <vector>

namespace hx::common {

namespace {

std::u32string CodePoints(const std::string& s) {
  std::u32string out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    // On a decode error, the scan advances exactly one byte and records a replacement, so the loop
    // always makes progress.
    if (n <= 0) {
      cp = 0xFFFD;
      n = 1;
    }
    out.push_back(static_cast<char32_t>(cp));
    p += n;
    left -= n;
  }
  return out;
}

// Reads exactly count digits at pos, with no more and no fewer; too few bytes left gives nullopt.
// A digit outside the base, such as '8' in octal, fails. Eight hex digits still fit in uint32_t.
std::optional<uint32_t> ParseDigits(const std::string& s, size_t pos, size_t count, int base) {
  if (pos + count > s.size()) return std::nullopt;
  uint32_t v = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    char c = s[i];
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0 || d >= base) return std::nullopt;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  return v;
}

bool AppendCodePoint(uint32_t cp, std::string& out) {
  // Refuses values beyond U+10FFFF and surrogate halves, which utf8proc would not encode as UTF-8.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  utf8proc_uint8_t enc[4];
  utf8proc_ssize_t m = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), enc);
  out.append(reinterpret_cast<const char*>(enc), static_cast<size_t>(m));
  return true;
}

std::optional<char> SimpleEscape(char c) {
  switch (c) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '\\': return '\\';
    case '"': return '"';
    default: return std::nullopt;
  }
}

// Applies the escape starting at body[i] (the backslash); returns the index after it, or nullopt.
std::optional<size_t> ApplyEscape(const std::string& body, size_t i, std::string& out) {
  if (i + 1 >= body.size()) return std::nullopt;
  char e = body[i + 1];
  if (auto simple = SimpleEscape(e)) {
    out.push_back(*simple);
    return i + 2;
  }
  // The octal digits start at e itself, so "\101" gives 65 ('A'). "\400" is 256, which is over
  // 0xFF and refused. Both forms emit one raw byte, which need not be valid UTF-8.
  if (e == 'x' || (e >= '0' && e <= '7')) {
    bool hex = e == 'x';
    auto v = hex ? ParseDigits(body, i + 2, 2, 16) : ParseDigits(body, i + 1, 3, 8);
    if (!v || *v > 0xFF) return std::nullopt;
    out.push_back(static_cast<char>(*v));
    return i + 4;  // \xHH and \ooo are both four bytes long
  }
  if (e == 'u' || e == 'U') {
    size_t digits = e == 'u' ? 4 : 8;
    auto v = ParseDigits(body, i + 2, digits, 16);
    if (!v || !AppendCodePoint(*v, out)) return std::nullopt;
    return i + 2 + digits;
  }
  return std::nullopt;
}

}  // namespace

size_t CodePointCount(const std::string& s) { return CodePoints(s).size(); }

// Levenshtein distance keeping a single row: diag holds the previous row's value at j-1 before it
// is overwritten. For example, "ab" against "b" gives 1.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::u32string x = CodePoints(a), y = CodePoints(b);
  std::vector<size_t> row(y.size() + 1);
  for (size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t j = 1; j <= y.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diag = above;
    }
  }
  return row[y.size()];
}

Result<std::string> UnquoteDoubleQuoted(const std::string& s) {
  Error invalid = NewError("invalid syntax");
  // Requires one quote at each end. For example, a lone "\"" is too short, and "\"\\\"" leaves a
  // body holding only a backslash, which ApplyEscape then rejects.
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return invalid;
  std::string body = s.substr(1, s.size() - 2);
  std::string out;
  for (size_t i = 0; i < body.size();) {
    char c = body[i];
    // An unescaped quote or a raw newline inside the quotes makes the whole value invalid.
    if (c == '"' || c == '\n') return invalid;
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    auto next = ApplyEscape(body, i, out);
    if (!next) return invalid;
    i = *next;
  }
  return out;
}

}  // namespace hx::common
