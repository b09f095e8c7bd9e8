#include "common/rfc3339.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace hx::common {
namespace {

using std::chrono::system_clock;

system_clock::time_point at(std::time_t t, long long nanos = 0) {
  return system_clock::from_time_t(t) +
         std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanos));
}

TEST(RFC3339Test, ParsesAndKeepsOffset) {
  struct Case {
    std::string text;
    system_clock::time_point want;
    int offset;
  } cases[] = {
      {"2024-03-01T10:00:00Z", at(1709287200), 0},
      {"2020-05-01T10:00:00+02:00", at(1588320000), 7200},  // 08:00 UTC
      {"2020-05-01T10:00:00-05:30", at(1588347000), -19800},
      {"2024-03-01T10:00:00.5Z", at(1709287200, 500000000), 0},
      {"2024-03-01T10:00:00.123456789Z", at(1709287200, 123456789), 0},
      {"2024-02-29T23:59:59Z", at(1709251199), 0},
      {"1970-01-01T00:00:00+00:00", at(0), 0},
      {"1900-01-01T00:00:00Z", at(-2208988800), 0},
      {"2200-01-01T00:00:00Z", at(7258118400), 0},
  };
  for (const auto& c : cases) {
    auto got = ParseRFC3339(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().Text();
    EXPECT_EQ(got->instant, c.want) << c.text;
    EXPECT_EQ(got->offsetSeconds, c.offset) << c.text;
    EXPECT_TRUE(got->IsSet());
  }
}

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
      // Beyond what the clock holds.
      "0000-01-01T00:00:00-23:59",
      "1677-01-01T00:00:00Z",
      "9999-12-31T23:59:59.999999999Z",
  };
  for (const char* text : bad) {
    auto got = ParseRFC3339(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().Text().rfind("parsing time \"" + std::string(text) + "\": ", 0), 0u)
        << got.error().Text();
  }
}

TEST(RFC3339Test, FormatsWholeSecondsInOwnOffset) {
  EXPECT_EQ(FormatRFC3339({at(1709287200, 999000000), 0, true}), "2024-03-01T10:00:00Z");
  EXPECT_EQ(FormatRFC3339({at(1709287200), 7200, true}), "2024-03-01T12:00:00+02:00");
  EXPECT_EQ(FormatRFC3339({at(1709287200), -34200, true}), "2024-03-01T00:30:00-09:30");
  EXPECT_EQ(FormatRFC3339({at(-1), 0, true}), "1969-12-31T23:59:59Z");
}

// Sets TZ for a scope and puts the earlier value back.
class ZoneScope {
 public:
  ZoneScope() {
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) saved_ = tz;
    had_ = tz != nullptr;
  }
  ~ZoneScope() {
    had_ ? ::setenv("TZ", saved_.c_str(), 1) : ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::string saved_;
  bool had_;
};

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
