/*
 * Tests the RFC 3339 time helpers. ParseRFC3339 turns text into a Timestamp made of an Instant
 * (seconds and nanos counted from 1970) and the typed offset. FormatRFC3339 writes a Timestamp
 * back in its own offset, while FormatRFC3339UTC writes an Instant in UTC and refuses years
 * outside 0000 to 9999. The file also covers converting system_clock readings to an Instant, and
 * LocalTimestamp under a TZ setting.
 */
#include "common/rfc3339.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace hx::common {
namespace {

using std::chrono::system_clock;

// duration_cast truncates to system_clock's tick, so on a clock coarser than nanoseconds the
// lowest digits of nanos are lost.
system_clock::time_point at(std::time_t t, long long nanos = 0) {
  return system_clock::from_time_t(t) +
         std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanos));
}

// The offset is subtracted to reach UTC: 10:00+02:00 is 08:00 UTC. Digits after the ninth are cut.
// Before 1970 nanos stay non-negative, so 23:59:59.25 is seconds -1 plus 250000000. Far dates are
// written as Instant literals so the expected values never pass through system_clock. The limit is
// the UTC year: 0000-01-01T00:00:00-23:59 is UTC 00:00 plus 86340 s, so -62167219200 + 86340 =
// -62167132860.
TEST(RFC3339Test, ParsesAndKeepsOffset) {
  struct Case {
    std::string text;
    Instant want;
    int offset;
  } cases[] = {
      {"2024-03-01T10:00:00Z", at(1709287200), 0},
      {"2020-05-01T10:00:00+02:00", at(1588320000), 7200},  // 08:00 UTC
      {"2020-05-01T10:00:00-05:30", at(1588347000), -19800},
      {"2024-03-01T10:00:00.5Z", at(1709287200, 500000000), 0},
      {"2024-03-01T10:00:00.123456789Z", at(1709287200, 123456789), 0},
      {"2024-03-01T10:00:00.1234567899Z", at(1709287200, 123456789), 0},  // cut, not rounded
      {"2024-02-29T23:59:59Z", at(1709251199), 0},
      {"1970-01-01T00:00:00+00:00", at(0), 0},
      {"1969-12-31T23:59:59.25Z", {-1, 250000000}, 0},
      {"1900-01-01T00:00:00Z", at(-2208988800), 0},
      {"2200-01-01T00:00:00Z", at(7258118400), 0},
      // Every four-digit year in UTC, whatever the offset.
      {"0000-01-01T00:00:00Z", {-62167219200, 0}, 0},
      {"0000-01-01T01:00:00+01:00", {-62167219200, 0}, 3600},
      {"0000-01-01T00:00:00-23:59", {-62167132860, 0}, -86340},
      {"0000-02-29T12:00:00Z", {-62162078400, 0}, 0},
      {"1600-02-29T23:59:59.999999999-00:01", {-11670912000 + 59, 999999999}, -60},
      {"1677-01-01T00:00:00Z", {-9246096000, 0}, 0},
      {"2262-04-11T23:47:16.854775808Z", {9223372036, 854775808}, 0},
      {"2262-06-01T00:00:00+14:00", {9227692800 - 50400, 0}, 50400},
      {"9999-12-31T23:59:59.999999999Z", {253402300799, 999999999}, 0},
      {"9999-12-31T22:59:59.999999999-01:00", {253402300799, 999999999}, -3600},
      {"9999-12-31T23:59:59+23:59", {253402300799 - 86340, 0}, 86340},
  };
  for (const auto& c : cases) {
    auto got = ParseRFC3339(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(got->instant.seconds, c.want.seconds) << c.text;
    EXPECT_EQ(got->instant.nanos, c.want.nanos) << c.text;
    EXPECT_EQ(got->offsetSeconds, c.offset) << c.text;
    EXPECT_TRUE(got->IsSet());
    // Written back in its own offset, every parsed time reads as typed, to the second.
    std::string whole = c.text.substr(0, 19);
    EXPECT_EQ(FormatRFC3339(*got).substr(0, 19), whole) << c.text;
  }
}

// Only the message's prefix, which quotes the input, is checked. 'T' and 'Z' must be upper case,
// seconds are required, the offset needs its colon, a '.' needs digits, and 24:00 is refused.
// February 29 is allowed only in leap years (0000 is one, 1900 is not), and the year must be
// exactly four digits with no sign.
TEST(RFC3339Test, RejectsWithDescription) {
  const char* bad[] = {
      "",
      "2024-03-01",
      "2024-03-01 10:00:00Z",
      "2024-03-01t10:00:00Z",
      "2024-03-01T10:00:00z",
      "2024-03-01T10:00Z",
      "2024-03-01T10:00:00",
      "2024-03-01T10:00:00+0200",
      "2024-03-01T10:00:00.Z",
      "2024-13-01T10:00:00Z",
      "2023-02-29T10:00:00Z",
      "2024-03-01T24:00:00Z",
      "2024-03-01T10:60:00Z",
      "2024-03-01T10:00:60Z",
      "2024-03-01T10:00:00+24:00",
      "2024-03-01T10:00:00Z ",
      "24-03-01T10:00:00Z",
      "10000-01-01T00:00:00Z",
      "-0001-12-31T23:00:00Z",
      "+2024-03-01T10:00:00Z",
      "0000-02-30T00:00:00Z",
      "1900-02-29T00:00:00Z",
      // Beyond the four-digit years in UTC, where the service's form of a time ends.
      "0000-01-01T00:00:00+00:01",
      "0000-01-01T00:00:00+01:00",
      "0000-01-01T00:59:59.9+01:00",
      "9999-12-31T23:59:59-00:01",
      "9999-12-31T23:59:59-01:00",
      "9999-12-31T23:00:00-23:59",
  };
  for (const char* text : bad) {
    auto got = ParseRFC3339(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().Text().rfind("parsing time \"" + std::string(text) + "\": ", 0), 0u)
        << got.error().Text();
  }
}

// The fraction is dropped, not rounded: .999 still gives :00. An offset of -34200 s is -09:30.
TEST(RFC3339Test, FormatsWholeSecondsInOwnOffset) {
  EXPECT_EQ(FormatRFC3339({at(1709287200, 999000000), 0, true}), "2024-03-01T10:00:00Z");
  EXPECT_EQ(FormatRFC3339({at(1709287200), 7200, true}), "2024-03-01T12:00:00+02:00");
  EXPECT_EQ(FormatRFC3339({at(1709287200), -34200, true}), "2024-03-01T00:30:00-09:30");
  EXPECT_EQ(FormatRFC3339({at(-1), 0, true}), "1969-12-31T23:59:59Z");
  EXPECT_EQ(FormatRFC3339({Instant{-62167219200, 0}, 3600, true}), "0000-01-01T01:00:00+01:00");
  // Only an offset moved by hand can leave the four-digit years; the text still says where.
  EXPECT_EQ(FormatRFC3339({Instant{-62167219200, 0}, -3600, true}), "-0001-12-31T23:00:00-01:00");
  EXPECT_EQ(FormatRFC3339({Instant{253402300799, 0}, 60, true}), "10000-01-01T00:00:59+00:01");
}

// UTC formatting also cuts toward the earlier second: 00:59:59.5+01:00 becomes 23:59:59 of the day
// before 1970. The first refused instant is one nanosecond before year 0000 begins; the second is
// the first second of year 10000.
TEST(RFC3339Test, FormatsInUtcOnlyFourDigitYears) {
  struct {
    std::string text;  // parsed, then written in UTC
    std::string want;  // empty: refused
  } cases[] = {
      {"2021-03-04T05:06:07.9+02:00", "2021-03-04T03:06:07Z"},
      {"1970-01-01T00:59:59.5+01:00", "1969-12-31T23:59:59Z"},
      {"0000-01-01T23:59:00+23:59", "0000-01-01T00:00:00Z"},
      {"0000-03-01T00:00:00+00:01", "0000-02-29T23:59:00Z"},
      {"1600-12-31T23:30:00-00:30", "1601-01-01T00:00:00Z"},
      {"2262-04-12T00:17:16.9+00:30", "2262-04-11T23:47:16Z"},
      {"9999-12-31T22:59:59.999999999-01:00", "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    auto ts = ParseRFC3339(c.text);
    ASSERT_TRUE(ts.ok()) << c.text << ": " << ts.error().Text();
    auto got = FormatRFC3339UTC(ts->instant);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  // The parser refuses these; an instant made otherwise is refused all the same.
  for (Instant outside : {Instant{-62167219200 - 1, 999999999}, Instant{253402300800, 0}}) {
    auto got = FormatRFC3339UTC(outside);
    ASSERT_FALSE(got.ok()) << *got;
    EXPECT_NE(got.error().Text().find("outside the years 0000 to 9999"), std::string::npos)
        << got.error().Text();
  }
}

// Conversion floors toward the past: one microsecond before 1970 gives seconds -1 and nanos
// 999999000.
TEST(RFC3339Test, InstantFromClockReadingsBeforeAndAfter1970) {
  struct {
    system_clock::time_point t;
    Instant want;
  } cases[] = {
      {at(0), {0, 0}},
      {at(-1, 500000000), {-1, 500000000}},
      {system_clock::from_time_t(0) - std::chrono::microseconds(1), {-1, 999999000}},
      {at(1709287200, 123456000), {1709287200, 123456000}},
  };
  for (const auto& c : cases) {
    Instant got = c.t;
    EXPECT_EQ(got.seconds, c.want.seconds);
    EXPECT_EQ(got.nanos, c.want.nanos);
  }
}

// Sets TZ for a scope and puts the earlier value back.
class ZoneScope {
 public:
  // The constructor records both the TZ value and whether it was set, so the destructor can tell
  // an empty value from an absent one.
  ZoneScope() {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) saved_ = tz;
    had_ = tz != nullptr;
  }
  // tzset makes later local-time conversions see the restored zone.
  ~ZoneScope() {
    had_ ? ::setenv("TZ", saved_.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string saved_;
  bool had_;
};

// In POSIX TZ syntax "XYZ-2" means two hours east of UTC, hence an offset of 7200. Formatting then
// parsing gives back the same instant.
TEST(RFC3339Test, LocalZoneGivesTheDefaultsOffset) {
  ZoneScope zone;
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  EXPECT_EQ(FormatRFC3339(LocalTimestamp(at(1709287200))), "2024-03-01T10:00:00Z");
  ::setenv("TZ", "XYZ-2", 1);  // two hours east
  ::tzset();
  Timestamp east = LocalTimestamp(at(1709287200));
  EXPECT_EQ(east.offsetSeconds, 7200);
  EXPECT_EQ(FormatRFC3339(east), "2024-03-01T12:00:00+02:00");
  auto back = ParseRFC3339(FormatRFC3339(east));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->instant, east.instant);
}

}  // namespace
}  // namespace hx::common
