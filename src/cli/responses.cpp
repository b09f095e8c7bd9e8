#include "cli/responses.h"

#include <cstdint>
#include <limits>

#include "cli/jsonTokens.h"
#include "common/misc.h"

namespace hx::cli {

namespace {

common::Error InvalidJson() { return common::NewError("Invalid JSON"); }

// Truncated toward zero; anything outside the signed 64-bit range is its smallest value.
std::string NumberText(double v) {
  constexpr double kTwo63 = 9223372036854775808.0;
  if (!(v >= -kTwo63 && v < kTwo63)) {
    return std::to_string(std::numeric_limits<int64_t>::min());
  }
  return std::to_string(static_cast<int64_t>(v));
}

}  // namespace

common::Result<Responses> ParseResponses(ByteReader& rdr) {
  using Kind = JsonToken::Kind;
  JsonTokenReader tokens(rdr);
  Responses answers;
  bool started = false, ended = false, expectKey = true;
  std::string key;
  for (;;) {
    HX_ASSIGN_OR_RETURN(JsonToken t, tokens.Next());
    if (t.kind == Kind::End) {
      if (ended) return answers;
      return InvalidJson();
    }
    if (!started) {
      if (t.kind != Kind::Delim || t.delim != '{') return InvalidJson();
      started = true;
      continue;
    }
    if (ended) return InvalidJson();
    if (t.kind == Kind::Delim) {
      if (t.delim != '}') return InvalidJson();
      ended = true;
      continue;
    }
    if (expectKey) {
      if (t.kind != Kind::String) return InvalidJson();
      key = common::ToLowerUnicode(t.text);
      expectKey = false;
      continue;
    }
    if (t.kind == Kind::String) answers[key] = t.text;
    if (t.kind == Kind::Bool) answers[key] = t.boolean ? "true" : "false";
    if (t.kind == Kind::Number) answers[key] = NumberText(t.number);
    expectKey = true;
  }
}

}  // namespace hx::cli
