#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/htmlEntities.h"
#include "common/jsonrecord.h"
#include "common/jsonwrite.h"
#include "common/logredact.h"
#include "common/trimspace.h"
#include "common/utf8.h"
#include "secretForms.h"

namespace {

using Json = nlohmann::json;
using secretforms::fromWindows1252;
using secretforms::htmlNames;

// As the record reader matches names: Unicode case folding.
bool isSecretName(const std::string& name) {
  std::string n = hx::common::json::FoldName(name);
  return n.find("password") != std::string::npos || (n.size() >= 3 && n.compare(n.size() - 3, 3, "key") == 0);
}

// Counts the members with a secret name, and those whose value is anything but the string
// "******". Events, not a tree: every duplicate name is seen, at any depth.
// Values after a string that is wholly a secret name, or that lost anything to the mask, count
// as secret too, in their object or array.
struct SecretCounter : nlohmann::json_sax<Json> {
  bool pending = false;
  bool maskedHides = true;  // a string holding "******" lost something to the mask
  int secrets = 0, exposed = 0;
  std::vector<bool> hiding{false};

  bool value(bool masked) {
    if ((pending || hiding.back()) && !masked) ++exposed;
    pending = false;
    return true;
  }
  bool open() {
    value(false);
    hiding.push_back(false);
    return true;
  }
  bool close() {
    hiding.pop_back();
    return true;
  }
  bool null() override { return value(false); }
  bool boolean(bool) override { return value(false); }
  bool number_integer(number_integer_t) override { return value(false); }
  bool number_unsigned(number_unsigned_t) override { return value(false); }
  bool number_float(number_float_t, const string_t&) override { return value(false); }
  bool string(string_t& s) override {
    bool hidden = pending || hiding.back();
    value(s == "******");
    // A value hidden whole names nothing: the masker hides the values before a naming string
    // that comes late in its object too.
    bool lost = maskedHides && s.find("******") != std::string::npos && s != "******";
    if (!hidden && (isSecretName(s) || lost)) {
      hiding.back() = hiding.size() > 1;
      secrets += hiding.back();
    }
    return true;
  }
  bool binary(binary_t&) override { return value(false); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t& name) override {
    pending = isSecretName(name) || (maskedHides && name.find("******") != std::string::npos);
    secrets += pending;
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

// "\uD800" to "\uDFFF", either case.
bool isSurrogateEscape(const std::string& e) {
  auto in = [](char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; };
  const char* hex = "0123456789abcdefABCDEF";
  return e.size() == 6 && e[1] == 'u' && in(e[2], "dD") && in(e[3], "89abcdefABCDEF") && in(e[4], hex) &&
         in(e[5], hex);
}

// The text as the JSON reader accepts it: invalid UTF-8 and every escaped surrogate (pairs
// too, which never form a secret name's letters) become U+FFFD.
std::string readable(const std::string& text) {
  std::string s = hx::common::ValidUtf8(text), out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
    } else if (isSurrogateEscape(s.substr(i, 6))) {
      out += "\\ufffd";
      i += 5;
    } else {
      out.append(s, i, 2);
      ++i;
    }
  }
  return out;
}

// False when the text is not JSON.
bool countSecrets(const std::string& text, SecretCounter& counter) {
  return Json::sax_parse(readable(text), &counter, nlohmann::detail::input_format_t::json, true, false);
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t skipSpace(const std::string& s, size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// Past white space, byte order marks and control characters at the start.
size_t skipLead(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    if (s.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      i += 3;
      continue;
    }
    utf8proc_int32_t cp = -1;
    utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                          static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    bool control = cp >= 0 && (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F));
    if (n <= 0 || !(control || hx::common::IsUnicodeWhiteSpace(static_cast<char32_t>(cp)))) return i;
    i += static_cast<size_t>(n);
  }
  return i;
}

// The text opens with a JSON token, after what skipLead passes over.
bool beginsAsJson(const std::string& s) {
  size_t i = skipLead(s);
  if (i == s.size()) return false;
  if (std::strchr("{[\"0123456789", s[i]) != nullptr && s[i] != '\0') return true;
  if (s[i] == '-') return i + 1 < s.size() && isDigit(s[i + 1]);
  return s.compare(i, 4, "true") == 0 || s.compare(i, 5, "false") == 0 || s.compare(i, 4, "null") == 0;
}

// Just past the string that opens at s[i], or the end of the text.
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

// One character of outside text as the masker reads it: a JSON escape decoded wherever it
// stands (an unknown one as its letter), a lone surrogate or an invalid byte as U+FFFD.
struct Char {
  char32_t cp;
  size_t begin, end;
  std::string folded;  // as the record reader folds names
};

int hexUnit(const std::string& s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    const char* hex = "0123456789abcdef";
    char c = static_cast<char>(s[k] >= 'A' && s[k] <= 'F' ? s[k] - 'A' + 'a' : s[k]);
    const char* at = c == '\0' ? nullptr : std::strchr(hex, c);
    if (at == nullptr) return -1;
    v = v * 16 + static_cast<int>(at - hex);
  }
  return v;
}

// An HTML character reference at s[i] as HTML's tokenizer reads one in text: "&#" and decimal
// digits or "&#x" and hexadecimal ones, as many as there are, ';' taken when it follows; else
// the longest name of the list the text starts with there, a name without ';' only where the
// list has it so. Its characters, or none.
std::u32string readReference(const std::string& s, size_t i, size_t* end) {
  if (s.compare(i, 2, "&#") == 0) {
    size_t k = i + 2;
    bool hex = k < s.size() && (s[k] == 'x' || s[k] == 'X');
    k += hex ? 1 : 0;
    const char* digits = hex ? "0123456789abcdefABCDEF" : "0123456789";
    size_t last = s.find_first_not_of(digits, k);
    last = last == std::string::npos ? s.size() : last;
    if (last == k) return {};
    std::string number = s.substr(k, last - k);
    number.erase(0, std::min(number.find_first_not_of('0'), number.size()));
    unsigned long v = number.empty() ? 0 : number.size() > 8 ? 0x110000 : std::stoul(number, nullptr, hex ? 16 : 10);
    *end = last < s.size() && s[last] == ';' ? last + 1 : last;
    if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return U"\uFFFD";
    return std::u32string(1, fromWindows1252(static_cast<char32_t>(v)));
  }
  if (s[i] != '&') return {};
  for (size_t n = std::min<size_t>(32, s.size() - i - 1); n > 0; --n) {
    auto it = htmlNames().find(s.substr(i + 1, n));
    if (it != htmlNames().end()) {
      *end = i + 1 + n;
      return it->second;
    }
  }
  return {};
}

std::string folded(char32_t cp) {
  utf8proc_uint8_t enc[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), enc);
  return hx::common::json::FoldName(std::string(reinterpret_cast<const char*>(enc), static_cast<size_t>(n)));
}

std::vector<Char> readChars(const std::string& s) {
  std::vector<Char> out;
  for (size_t i = 0; i < s.size();) {
    Char c{0xFFFD, i, i + 1, ""};
    size_t end = 0;
    std::u32string reference = readReference(s, i, &end);
    if (!reference.empty()) {
      // Both characters of a reference that stands for two end where it ends.
      for (char32_t cp : reference) out.push_back(Char{cp, i, end, folded(cp)});
      i = end;
      continue;
    }
    if (s[i] == '\\' && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0x80) {
      int u = hexUnit(s, i), low = hexUnit(s, i + 6);
      if (u < 0) {
        static const std::string letters = "bfnrt", chars = "\b\f\n\r\t";
        size_t k = letters.find(s[i + 1]);
        c.cp = static_cast<unsigned char>(k == std::string::npos ? s[i + 1] : chars[k]);
        c.end = i + 2;
      } else if (u >= 0xD800 && u <= 0xDBFF && low >= 0xDC00 && low <= 0xDFFF) {
        c.cp = static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        c.end = i + 12;
      } else {
        c.cp = u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : static_cast<char32_t>(u);
        c.end = i + 6;
      }
    } else if (size_t n = hx::common::Utf8SequenceLength(s, i); n > 0) {
      utf8proc_int32_t cp = -1;
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                       static_cast<utf8proc_ssize_t>(n), &cp);
      c.cp = static_cast<char32_t>(cp);
      c.end = i + n;
    }
    c.folded = folded(c.cp);
    i = c.end;
    out.push_back(std::move(c));
  }
  return out;
}

// Quotes pair with their own kind: double (straight, typographic, guillemets), single, backtick.
int quoteKind(char32_t c) {
  for (char32_t q : {U'"', U'\u00AB', U'\u00BB', U'\u201C', U'\u201D', U'\u201E', U'\u201F', U'\uFF02'}) {
    if (c == q) return 1;
  }
  for (char32_t q : {U'\'', U'\u2018', U'\u2019', U'\u201A', U'\u201B', U'\u2039', U'\u203A', U'\uFF07'}) {
    if (c == q) return 2;
  }
  return c == '`' ? 3 : 0;
}

bool isQuoteChar(char32_t c) { return quoteKind(c) != 0; }

bool isSeparator(char32_t c) { return c == ':' || c == '=' || c == 0xFF1A || c == 0xFF1D; }

bool isNameChar(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0 || c == '_' || c == '-' || c == '.';
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_NO;
}

bool isGap(char32_t c) {
  return isQuoteChar(c) || c == '\\' || hx::common::IsUnicodeWhiteSpace(c) ||
         (c >= 0x80 && utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_CF);
}

// Just past the ':' or '=' that follows chars[k...] after nothing but quotes, backslashes and
// white space, or none.
std::optional<size_t> keyFollows(const std::vector<Char>& chars, size_t k) {
  while (k < chars.size() && isGap(chars[k].cp)) ++k;
  if (k < chars.size() && isSeparator(chars[k].cp)) return k + 1;
  return std::nullopt;
}

bool secretText(const std::vector<Char>& chars, size_t from, size_t to) {
  std::string name;
  for (size_t k = from; k < to; ++k) name += chars[k].folded;
  return isSecretName(name);
}

// The first secret name used as a key: a run of name characters in quotes or before ':' or '=',
// or the text between two like quotes before ':' or '='. Indexes into chars: just past the name,
// and just past what makes it a key (the closing quote, or the ':' or '=').
struct Keyed {
  size_t nameEnd, keyEnd;
};

std::optional<Keyed> firstKeyedName(const std::vector<Char>& chars) {
  std::optional<Keyed> best;
  auto found = [&](size_t end, size_t evidence) {
    if (!best || end < best->nameEnd || (end == best->nameEnd && evidence < best->keyEnd))
      best = {end, evidence};
  };
  for (size_t a = 0; a < chars.size();) {
    if (!isNameChar(chars[a].cp)) {
      ++a;
      continue;
    }
    size_t b = a;
    while (b < chars.size() && isNameChar(chars[b].cp)) ++b;
    if (secretText(chars, a, b)) {
      if (a > 0 && isQuoteChar(chars[a - 1].cp) && b < chars.size() && isQuoteChar(chars[b].cp))
        found(b, b + 1);
      if (auto colon = keyFollows(chars, b)) found(b, *colon);
      bool tagEnds = b < chars.size() && (chars[b].cp == '>' || chars[b].cp == '/' ||
                                          hx::common::IsUnicodeWhiteSpace(chars[b].cp));
      if (a > 0 && chars[a - 1].cp == '<' && tagEnds) found(b, b + 1);
    }
    a = b;
  }
  for (size_t q = 0; q < chars.size(); ++q) {
    if (!isQuoteChar(chars[q].cp)) continue;
    size_t close = q + 1;
    while (close < chars.size() && quoteKind(chars[close].cp) != quoteKind(chars[q].cp)) ++close;
    if (close == chars.size() || !secretText(chars, q + 1, close)) continue;
    if (auto colon = keyFollows(chars, close)) found(close, *colon);
  }
  return best;
}

// Byte offsets in s: just past its first keyed secret name (npos when none), and just past
// what makes it a key.
std::pair<size_t, size_t> keyedName(const std::string& s) {
  std::vector<Char> chars = readChars(s);
  std::optional<Keyed> k = firstKeyedName(chars);
  if (!k) return {std::string::npos, std::string::npos};
  return {chars[k->nameEnd - 1].end, chars[k->keyEnd - 1].end};
}

size_t keyedCut(const std::string& s) { return keyedName(s).first; }

// A name as the JSON reader decodes it; none when the reader refuses it.
std::optional<std::string> decodedName(const std::string& s, size_t begin, size_t end) {
  Json name = Json::parse(readable(s.substr(begin, end - begin)), nullptr, false);
  if (!name.is_string()) return std::nullopt;
  return name.get<std::string>();
}

// Where a value begins after each name that holds a secret: a string followed by a colon.
std::vector<size_t> secretValues(const std::string& s, bool* anyMember) {
  std::vector<size_t> found;
  *anyMember = false;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '"') {
      ++i;
      continue;
    }
    size_t end = stringEnd(s, i), colon = skipSpace(s, end);
    if (colon < s.size() && s[colon] == ':') {
      *anyMember = true;
      auto name = decodedName(s, i, end);
      if (name && isSecretName(*name)) found.push_back(skipSpace(s, colon + 1));
    }
    i = end;
  }
  return found;
}

char rotated(char c, char first, int count) { return static_cast<char>(first + (c - first + 7) % count); }

// Letters and digits in a string from s[i] (its opening quote) up to its end or first escape;
// returns where it ends.
size_t changeString(std::string& s, size_t i) {
  size_t end = stringEnd(s, i);
  for (++i; i < end && s[i] != '\\' && s[i] != '"'; ++i) {
    char c = s[i];
    if (isDigit(c)) s[i] = rotated(c, '0', 10);
    if (c >= 'a' && c <= 'z') s[i] = rotated(c, 'a', 26);
    if (c >= 'A' && c <= 'Z') s[i] = rotated(c, 'A', 26);
  }
  return end;
}

// Changes bytes that surely belong to the value at s[v], and never whether the text is JSON:
// a string's letters and digits; in an object or array those of its strings up to the first
// closing bracket; a number's digits 1 to 9; capitals in a bare word.
void changeValue(std::string& s, size_t v) {
  if (v >= s.size()) return;
  char c = s[v];
  if (c == '"') {
    changeString(s, v);
  } else if (c == '{' || c == '[') {
    for (size_t i = v + 1; i < s.size() && s[i] != '}' && s[i] != ']';) {
      i = s[i] == '"' ? changeString(s, i) : i + 1;
    }
  } else if (c == '-' || isDigit(c)) {
    for (size_t i = c == '-' ? v + 1 : v; i < s.size() && isDigit(s[i]); ++i) {
      if (s[i] != '0') s[i] = rotated(s[i], '1', 9);
    }
  } else if (c >= 'A' && c <= 'Z') {
    for (size_t i = v; i < s.size() && !isSpace(s[i]) && std::strchr(",}]\"", s[i]) == nullptr; ++i) {
      if (s[i] >= 'A' && s[i] <= 'Z') s[i] = rotated(s[i], 'A', 26);
    }
  }
}


bool validReply(const std::string& body) {
  return hx::common::json::Parse(body, hx::common::json::Trailing::WhiteSpaceOnly).ok();
}

bool holdsPlainSecretName(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s.find("password") != std::string::npos || s.find("key") != std::string::npos;
}

const std::string kMask = "******";

std::string cutAt(const std::string& s, size_t cut) {
  return cut == std::string::npos ? s : s.substr(0, cut) + kMask;
}

// The body with the rest of each string after its first keyed secret name masked, and the
// strings that have one, by where their content begins and where it is cut.
std::string cutStrings(const std::string& s, std::vector<std::pair<size_t, size_t>>* cuts) {
  std::string out;
  size_t copied = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '"') {
      ++i;
      continue;
    }
    size_t end = stringEnd(s, i);
    size_t cut = keyedCut(s.substr(i + 1, end - i - 2));
    if (cut != std::string::npos) {
      cuts->push_back({i + 1, i + 1 + cut});
      out.append(s, copied, i + 1 + cut - copied);
      out += kMask;
      copied = end - 1;
    }
    i = end;
  }
  return out + s.substr(copied);
}

// Changes ASCII letters and digits from s[from] to the end of the string it is in, escapes
// left alone, so that the text stays the same JSON.
void changeRest(std::string& s, size_t from) {
  for (size_t i = from; i < s.size() && s[i] != '"'; ++i) {
    if (s[i] == '\\') {
      i += s[i + 1] == 'u' ? 5 : 1;
      continue;
    }
    char c = s[i];
    if (isDigit(c)) s[i] = rotated(c, '0', 10);
    if (c >= 'a' && c <= 'z') s[i] = rotated(c, 'a', 26);
    if (c >= 'A' && c <= 'Z') s[i] = rotated(c, 'A', 26);
  }
}

// Valid JSON: every secret member's value is masked in place, and the rest of every string after
// its first keyed secret name; nothing else changes, and changing that rest changes nothing.
void checkValid(const std::string& body, const std::string& shown) {
  SecretCounter before, after;
  // A mask already in the reply is not one the masker made.
  before.maskedHides = after.maskedHides = body.find("******") == std::string::npos;
  if (!countSecrets(body, before)) std::abort();  // the reader took it, so must nlohmann
  if (!countSecrets(shown, after) || after.exposed != 0) std::abort();
  std::vector<std::pair<size_t, size_t>> cuts;
  std::string expected = cutStrings(body, &cuts);
  if (before.secrets == 0 && cuts.empty() && shown != body) std::abort();
  if (hx::common::RedactForLog(shown) != shown) std::abort();
  for (size_t k = 0; k < cuts.size() && k < 8; ++k) {
    std::string changed = body;
    changeRest(changed, cuts[k].second);
    if (validReply(changed) && hx::common::RedactForLog(changed) != shown) std::abort();
  }
  bool anyMember = false;
  std::vector<size_t> secrets = secretValues(body, &anyMember);
  for (size_t k = 0; k < secrets.size() && k < 16; ++k) {
    std::string changed = body;
    changeValue(changed, secrets[k]);
    if (validReply(changed) && hx::common::RedactForLog(changed) != shown) std::abort();
  }
}

// Broken JSON: shown whole without a secret name, else up to the end of the first one and
// masked after it, so that no byte after it shows, whatever it is.
void checkBroken(const std::string& body, const std::string& shown, const uint8_t* data, size_t size) {
  const std::string mask = "******";
  if (shown == body && !holdsPlainSecretName(body)) return;
  // A cut body that ends in the mask itself reads as received, and is checked as cut.
  if (shown.size() < mask.size() || shown.compare(shown.size() - mask.size(), mask.size(), mask) != 0) {
    std::abort();
  }
  size_t cut = shown.size() - mask.size();
  if (cut == 0 || cut > body.size() || body.compare(0, cut, shown, 0, cut) != 0) std::abort();
  if (holdsPlainSecretName(body.substr(0, cut - 1))) std::abort();  // an earlier name was passed over
  static const char bytes[] = {'"', '\'', ':', '}', ']', '\\', 'u', '0',
                               'k', 'y', 'd', '\0', '\r', ' ', '\xC5', '\xBF'};
  for (size_t k = 0; k < 16 && cut < body.size(); ++k) {
    std::string changed = body;
    size_t at = cut + (data[k % size] * 131 + k * 17) % (body.size() - cut);
    changed[at] = bytes[(data[(k + 1) % size] + k) % sizeof bytes];
    if (!validReply(changed) && hx::common::RedactForLog(changed) != shown) std::abort();
  }
}

// Any other text: shown up to the end of its first keyed secret name, "******" for the rest,
// and no byte after what makes it a key changes what is shown.
void checkText(const std::string& body, const std::string& shown, const uint8_t* data, size_t size) {
  auto [cut, key] = keyedName(body);
  if (shown != cutAt(body, cut)) std::abort();
  if (hx::common::RedactText(body) != shown) std::abort();
  for (size_t k = 0; k < 16 && key < body.size(); ++k) {
    std::string changed = body;
    size_t at = key + (data[k % size] * 131 + k * 17) % (body.size() - key);
    changed[at] = static_cast<char>(data[(k + 3) % size] ^ static_cast<uint8_t>(k * 29));
    if (hx::common::RedactForLog(changed) != shown) std::abort();
  }
}

// A string of a valid reply as read, holding the secret in no form the client reads.
struct StringsHolding : nlohmann::json_sax<Json> {
  std::string secret;
  bool found = false;
  bool look(const std::string& s) {
    found = found || s.find(secret) != std::string::npos;
    return true;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t& s) override { return look(s); }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t& name) override { return look(name); }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

void oracleFault(const char* what, const std::string& text) {
  std::fprintf(stderr, "logredact oracle: %s: %s\n", what, text.c_str());
  std::abort();
}

// The secret written through chains of encodings, in prose and as a string of a JSON reply:
// no reading of what is shown spells it, and the reply stays valid.
void checkWritten(const std::string& secret, secretforms::Picker& pick) {
  std::u32string cps = secretforms::codePoints(secret);
  std::string prose = secretforms::writtenForm(secret, pick, false);
  if (!secretforms::LayeredReader(prose).ReadsAs(cps)) oracleFault("written form misread", prose);
  std::string shown = hx::common::RedactText("say " + prose + " again");
  if (secretforms::LayeredReader(shown).Spells(cps)) std::abort();
  std::string quoted = secretforms::writtenForm(secret, pick, true);
  if (!secretforms::LayeredReader(quoted).ReadsAs(cps)) oracleFault("written form misread", quoted);
  const std::string head = "{\"m\":\"";
  std::string reply = head + quoted + "\",\"n\":1}";
  if (!validReply(reply)) oracleFault("written form not JSON", quoted);
  // The secret is looked for in the string only: the masker reads no secret across a
  // string's quotes, which hold none. What the mask took hides "n" too.
  std::string shownReply = hx::common::RedactForLog(reply);
  if (!validReply(shownReply) || shownReply.compare(0, head.size(), head) != 0) std::abort();
  size_t end = stringEnd(shownReply, head.size() - 1);
  std::string content = shownReply.substr(head.size(), end - 1 - head.size());
  if (secretforms::LayeredReader(content).Spells(cps)) std::abort();
}

// Some text of the body held as a secret: no form of it shows, in the body, in prose quoting
// it, or in a reply quoting it; a valid reply stays valid. So too for the Basic credentials a
// client sends with it as the password, which it holds as well.
void checkHeldSecret(const std::string& body, const uint8_t* data, size_t size) {
  if (size < 8) return;
  size_t at = data[0] % (size - 4), len = std::min<size_t>(4 + data[1] % 12, size - at);
  std::string secret = body.substr(at, len);
  if (secret.find('*') != std::string::npos || hx::common::ValidUtf8(secret) != secret) return;
  // Held from this length in bytes, as the answer rules count it.
  if (secret.size() < hx::common::kShortestHeldSecret) return;
  hx::common::RegisterSecret(secret);
  std::string shown = hx::common::RedactForLog(body);
  if (validReply(body)) {
    StringsHolding holding;
    holding.secret = secret;
    if (!Json::sax_parse(readable(shown), &holding, nlohmann::detail::input_format_t::json, true, false) ||
        holding.found) {
      std::abort();
    }
  } else if (shown.find(secret) != std::string::npos) {
    std::abort();
  }
  secretforms::Picker pick(data, size);
  checkWritten(secret, pick);
  static const char* const users[] = {"admin", "backup", "ops@example.com"};
  std::string user = users[pick(3)];
  hx::common::RegisterSecret(secretforms::basicCredentials(user, secret, true));
  hx::common::RegisterSecret(secretforms::basicCredentials(user, secret, false));
  checkWritten(secretforms::basicCredentials(user, secret, pick(2) == 0), pick);
  hx::common::ForgetSecrets();
}

}  // namespace

// The bytes are a reply body as the level-3 diagnostics and the refused-status error show it,
// or any other text from the service (a reason phrase, a task identifier).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  std::string shown = hx::common::RedactForLog(body);
  if (validReply(body)) {
    checkValid(body, shown);
  } else if (!beginsAsJson(body)) {
    checkText(body, shown, data, size);
  } else {
    checkBroken(body, shown, data, size);
  }
  checkHeldSecret(body, data, size);
  return 0;
}
