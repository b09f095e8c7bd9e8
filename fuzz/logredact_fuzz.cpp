#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utf8proc.h>
#include <vector>

#include "common/jsonrecord.h"
#include "common/jsonwrite.h"
#include "common/logredact.h"
#include "common/trimspace.h"

namespace {

using Json = nlohmann::json;

// As the record reader matches names: Unicode case folding.
bool isSecretName(const std::string& name) {
  std::string n = hx::common::json::FoldName(name);
  return n.find("password") != std::string::npos || (n.size() >= 3 && n.compare(n.size() - 3, 3, "key") == 0);
}

// Counts the members with a secret name, and those whose value is anything but the string
// "******". Events, not a tree: every duplicate name is seen, at any depth.
struct SecretCounter : nlohmann::json_sax<Json> {
  bool pending = false;
  int secrets = 0, exposed = 0;

  bool value(bool masked) {
    if (pending && !masked) ++exposed;
    pending = false;
    return true;
  }
  bool null() override { return value(false); }
  bool boolean(bool) override { return value(false); }
  bool number_integer(number_integer_t) override { return value(false); }
  bool number_unsigned(number_unsigned_t) override { return value(false); }
  bool number_float(number_float_t, const string_t&) override { return value(false); }
  bool string(string_t& s) override { return value(s == "******"); }
  bool binary(binary_t&) override { return value(false); }
  bool start_object(std::size_t) override { return value(false); }
  bool key(string_t& name) override {
    pending = isSecretName(name);
    secrets += pending;
    return true;
  }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return value(false); }
  bool end_array() override { return true; }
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

// Valid JSON: every secret member's value is masked in place, nothing else changes.
void checkValid(const std::string& body, const std::string& shown) {
  SecretCounter before, after;
  if (!countSecrets(body, before)) std::abort();  // the reader took it, so must nlohmann
  if (!countSecrets(shown, after) || after.exposed != 0 || after.secrets > before.secrets) std::abort();
  if (before.secrets == 0 && shown != body) std::abort();
  if (hx::common::RedactForLog(shown) != shown) std::abort();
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

}  // namespace

// The bytes are a reply body as the level-3 diagnostics and the refused-status error show it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  std::string shown = hx::common::RedactForLog(body);
  if (validReply(body)) {
    checkValid(body, shown);
  } else if (!beginsAsJson(body)) {
    if (shown != body) std::abort();  // not JSON at all: shown as received
  } else {
    checkBroken(body, shown, data, size);
  }
  return 0;
}
