#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "common/jsonwrite.h"
#include "common/logredact.h"
#include "common/misc.h"

namespace {

using Json = nlohmann::json;

bool isSecretName(const std::string& name) {
  std::string n = hx::common::ToLowerUnicode(name);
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

}  // namespace

// The bytes are a reply body as the level-3 diagnostics show it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  std::string shown = hx::common::RedactForLog(body);
  SecretCounter before, after;
  if (!countSecrets(body, before)) {
    if (shown != body) std::abort();  // not JSON: shown as received
    return 0;
  }
  // Every secret is masked (one nested in a masked value goes with it), and nothing else.
  if (!countSecrets(shown, after) || after.exposed != 0 || after.secrets > before.secrets) std::abort();
  // Nothing to hide: byte for byte, up to the NUL byte where the JSON reader stops.
  if (before.secrets == 0 && shown != body.substr(0, body.find('\0'))) std::abort();
  if (hx::common::RedactForLog(shown) != shown) std::abort();
  return 0;
}
