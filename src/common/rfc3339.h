#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "common/error.h"

namespace hx::common {

// An instant together with the UTC offset of the zone it is shown in. The default value is
// the unset timestamp ("no timestamp").
struct Timestamp {
  std::chrono::system_clock::time_point instant{};
  int offsetSeconds = 0;  // east of UTC
  bool set = false;

  bool IsSet() const { return set; }
};

// The instant in the local time zone (the C library's view of it, TZ included).
Timestamp LocalTimestamp(std::chrono::system_clock::time_point instant);
Timestamp Now();

// Parses "YYYY-MM-DDThh:mm:ss[.frac](Z|+hh:mm|-hh:mm)": upper-case T and Z, seconds required,
// a fraction of any length (kept to the clock's precision). The offset written is kept.
Result<Timestamp> ParseRFC3339(std::string_view text);

// "YYYY-MM-DDThh:mm:ss" in the timestamp's own offset, whole seconds, then Z for offset zero
// or the offset as +hh:mm / -hh:mm.
std::string FormatRFC3339(const Timestamp& ts);

}  // namespace hx::common
