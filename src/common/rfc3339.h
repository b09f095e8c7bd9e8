#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.h"

namespace hx::common {

// A point in time to the nanosecond. Whole seconds since 1970-01-01T00:00:00Z in 64 bits reach
// every four-digit year with room to spare, which 64 bits of nanoseconds do not.
struct Instant {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;  // 0..999999999 past `seconds`, also before 1970

  Instant() = default;
  constexpr Instant(std::int64_t s, std::int32_t n) : seconds(s), nanos(n) {}
  // Every clock reading fits, so a clock reading may stand wherever an instant is wanted.
  template <class Duration>
  Instant(std::chrono::time_point<std::chrono::system_clock, Duration> t) {
    auto whole = std::chrono::floor<std::chrono::seconds>(t);
    seconds = whole.time_since_epoch().count();
    nanos =
        static_cast<std::int32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(t - whole).count());
  }

  friend bool operator==(const Instant&, const Instant&) = default;
};

// An instant together with the UTC offset of the zone it is shown in. The default value is
// the unset timestamp ("no timestamp").
struct Timestamp {
  Instant instant{};
  int offsetSeconds = 0;  // east of UTC
  bool set = false;

  bool IsSet() const { return set; }
};

// The instant in the local time zone (the C library's view of it, TZ included).
Timestamp LocalTimestamp(Instant instant);
Timestamp Now();

// Parses "YYYY-MM-DDThh:mm:ss[.frac](Z|+hh:mm|-hh:mm)": upper-case T and Z, seconds required,
// a fraction of any length (kept to the nanosecond, the rest cut off). The offset written is
// kept. Every such text of the years 0000 to 9999 with an offset up to 23:59 whose instant
// lies in those years in UTC too is an instant; an offset that carries it beyond is refused.
Result<Timestamp> ParseRFC3339(std::string_view text);

// "YYYY-MM-DDThh:mm:ss" in the timestamp's own offset, whole seconds, then Z for offset zero
// or the offset as +hh:mm / -hh:mm. A year outside 0000..9999, which no parsed timestamp has
// in its own offset, is written with a sign or more digits ("-0001", "10000").
std::string FormatRFC3339(const Timestamp& ts);

// "YYYY-MM-DDThh:mm:ssZ": the instant in UTC, the fraction cut off. An instant outside the
// years 0000..9999 in UTC, which RFC 3339 has no form for, is refused.
Result<std::string> FormatRFC3339UTC(Instant instant);

}  // namespace hx::common
