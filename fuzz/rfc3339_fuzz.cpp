#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/rfc3339.h"

// A parsed timestamp, written back in whole seconds, parses to the same second and offset.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ts = hx::common::ParseRFC3339(text);
  if (!ts.ok()) return 0;
  auto again = hx::common::ParseRFC3339(hx::common::FormatRFC3339(*ts));
  if (!again.ok()) std::abort();
  if (again->instant != std::chrono::floor<std::chrono::seconds>(ts->instant)) std::abort();
  if (again->offsetSeconds != ts->offsetSeconds) std::abort();
  return 0;
}
