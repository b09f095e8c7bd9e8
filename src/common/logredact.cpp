#include "common/logredact.h"

#include <nlohmann/json.hpp>

#include "common/jsonwrite.h"
#include "common/misc.h"

namespace hx::common {
namespace {

// Masking and writing back walk the value recursively; deeper bodies are shown as received.
constexpr int kMaxRedactDepth = 1000;

struct TooDeep {};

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
// they become U+FFFD as in any other reading of a reply.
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
  return n.find("password") != std::string::npos ||
         (n.size() >= 3 && n.compare(n.size() - 3, 3, "key") == 0);
}

void redact(nlohmann::ordered_json& v) {
  if (v.is_object()) {
    for (auto& [name, member] : v.items()) {
      if (isSecretName(name)) {
        member = "******";
      } else {
        redact(member);
      }
    }
  } else if (v.is_array()) {
    for (auto& e : v) redact(e);
  }
}

}  // namespace

std::string RedactForLog(const std::string& body) {
  try {
    auto depthGuard = [](int depth, nlohmann::ordered_json::parse_event_t event, nlohmann::ordered_json&) {
      bool opens = event == nlohmann::ordered_json::parse_event_t::object_start ||
                   event == nlohmann::ordered_json::parse_event_t::array_start;
      if (opens && depth >= kMaxRedactDepth) throw TooDeep{};
      return true;
    };
    auto v = nlohmann::ordered_json::parse(mendSurrogates(ValidUtf8(body)), depthGuard);
    if (!v.is_object() && !v.is_array()) return body;
    redact(v);
    return v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const nlohmann::json::exception&) {
    return body;
  } catch (const TooDeep&) {
    return body;
  }
}

}  // namespace hx::common
