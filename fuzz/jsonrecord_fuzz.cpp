#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <utf8proc.h>

#include "common/jsonrecord.h"

namespace {

using hx::common::json::Value;

bool validUtf8(const std::string& s) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

// Every text that comes out of the reader is valid UTF-8.
void check(const Value& v) {
  if (!validUtf8(v.text)) std::abort();
  for (const auto& item : v.items) check(item);
  for (const auto& m : v.members) {
    if (!validUtf8(m.name)) std::abort();
    check(m.value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hx::common::json;
  std::string text(reinterpret_cast<const char*>(data), size);
  auto strict = Parse(text, Trailing::WhiteSpaceOnly);
  auto first = Parse(text, Trailing::Ignore);
  // Errors say where and what, never which bytes were read.
  for (const auto* r : {&strict, &first}) {
    if (!r->ok() && r->error().Text().find("last read") != std::string::npos) std::abort();
  }
  // A whole-text value is also a valid first value, and a NUL byte is no JSON white space.
  if (strict.ok() && !first.ok()) std::abort();
  if (strict.ok() && text.find('\0') != std::string::npos) std::abort();
  if (!first.ok()) return 0;
  check(*first);

  std::string s;
  bool b = false;
  int64_t n = 0;
  std::vector<std::string> list;
  std::string inner;
  Binder nested("Inner");
  nested.String("Version", &inner);
  Binder binder("Record");
  binder.String("Name", &s)
      .Bool("Enabled", &b)
      .Integer("Port", &n, 0, 65535, "uint16")
      .StringList("List", &list)
      .Object("Java", "Inner", [&](const Value& o) { return nested.Decode(o); });
  if (binder.Decode(*first).ok() && (n < 0 || n > 65535)) std::abort();
  return 0;
}
