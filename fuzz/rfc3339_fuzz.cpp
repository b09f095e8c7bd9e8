#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/rfc3339.h"

namespace {

// The whole seconds of 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z.
constexpr std::int64_t kFirstSecond = -62167219200;
constexpr std::int64_t kLastSecond = 253402300799;

}  // namespace

// A parsed timestamp, written back in whole seconds in its own offset, parses to the same
// second and offset; written in UTC it does so too, and is refused only outside 0000..9999.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using hx::common::Instant;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ts = hx::common::ParseRFC3339(text);
  if (!ts.ok()) return 0;
  if (ts->instant.nanos < 0 || ts->instant.nanos > 999999999) std::abort();
  const Instant whole{ts->instant.seconds, 0};

  auto again = hx::common::ParseRFC3339(hx::common::FormatRFC3339(*ts));
  if (!again.ok()) std::abort();
  if (again->instant != whole || again->offsetSeconds != ts->offsetSeconds) std::abort();

  auto utc = hx::common::FormatRFC3339UTC(ts->instant);
  const bool inRange = whole.seconds >= kFirstSecond && whole.seconds <= kLastSecond;
  if (utc.ok() != inRange) std::abort();
  if (!utc.ok()) return 0;
  auto fromUtc = hx::common::ParseRFC3339(*utc);
  if (!fromUtc.ok() || fromUtc->instant != whole || fromUtc->offsetSeconds != 0) std::abort();
  return 0;
}
