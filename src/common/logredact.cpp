#include "common/logredact.h"

#include <nlohmann/json.hpp>

#include "common/jsonwrite.h"
#include "common/misc.h"

namespace hx::common {
namespace {

// Masking and writing back walk the value recursively; deeper bodies are shown as received.
constexpr int kMaxRedactDepth = 1000;

struct TooDeep {};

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
    auto v = nlohmann::ordered_json::parse(ValidUtf8(body), depthGuard);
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
