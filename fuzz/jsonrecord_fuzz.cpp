#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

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

struct Record {
  std::string name, inner;
  bool flag = false;
  int64_t port = 0;
  std::vector<std::string> list;
  bool operator==(const Record& o) const {
    return std::tie(name, inner, flag, port, list) == std::tie(o.name, o.inner, o.flag, o.port, o.list);
  }
};

hx::common::json::Binder binderFor(Record& r) {
  using hx::common::json::Binder;
  Binder b("Record");
  b.String("Name", &r.name)
      .Bool("Enabled", &r.flag)
      .Integer("Port", &r.port, 0, 65535, "uint16")
      .StringList("List", &r.list)
      .Object("Java", "Inner", [&r] {
        Binder nested("Inner");
        nested.String("Version", &r.inner);
        return nested;
      });
  return b;
}

std::string outcome(const hx::common::Status& st) { return st.ok() ? "ok" : st.error().Text(); }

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

  for (auto trailing : {Trailing::WhiteSpaceOnly, Trailing::Ignore}) {
    const auto& parsed = trailing == Trailing::WhiteSpaceOnly ? strict : first;
    const std::string parseOutcome = parsed.ok() ? "ok" : parsed.error().Text();
    // The check that builds nothing says what the parse says, error for error.
    if (outcome(Check(text, trailing)) != parseOutcome) std::abort();
    // Reading a record in one pass ends as parsing and decoding the tree does, with the same
    // fields filled when the text is well-formed.
    Record read, decoded;
    std::string readOutcome = outcome(binderFor(read).Read(text, trailing));
    std::string decodeOutcome = parsed.ok() ? outcome(binderFor(decoded).Decode(*parsed)) : parseOutcome;
    if (readOutcome != decodeOutcome) std::abort();
    if (parsed.ok() && !(read == decoded)) std::abort();
    if (readOutcome == "ok" && (read.port < 0 || read.port > 65535)) std::abort();
  }
  if (first.ok()) check(*first);
  return 0;
}
