/*
 * Parses and writes RFC 3339 timestamps. On the read side, a Scanner cursor is passed through
 * scanDate, scanTime and scanOffset in that order. Each one fills part of a Fields record and
 * returns an empty string or the reason it stopped. ParseRFC3339 stops at the first reason, turns
 * the fields into seconds since 1970 through std::chrono, and refuses any instant that has no
 * four-digit UTC form. On the write side, civilOf splits a second count back into calendar fields,
 * and formatFields and formatOffset print them.
 */
#include "common/rfc3339.h"

#include <cstdio>
#include <ctime>

namespace hx::common {
namespace {

using Clock = std::chrono::system_clock;

// A cursor over the text; every reader reports why it failed.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  // Reads exactly n ASCII digits. On failure neither the cursor nor out changes. pos_ never passes
  // the end, so the size subtraction cannot wrap.
  bool Digits(size_t n, int& out) {
    if (s_.size() - pos_ < n) return false;
    int v = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    pos_ += n;
    return true;
  }
  bool Literal(char c) {
    if (pos_ >= s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool AtEnd() const { return pos_ == s_.size(); }
  // At the end this returns '\0', which fails every digit test, so the fraction loop stops there.
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  std::string_view Rest() const { return s_.substr(pos_); }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long long nanos = 0;
  int offset = 0;
};

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // scanDate has already checked the month as 1..12 before calling this, so the index is in range.
  // For example, 1900 gives 28 for February because it divides by 100 and not by 400, while 2000
  // gives 29.
  return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

// Empty on success, else the reason.
std::string scanDate(Scanner& sc, Fields& f) {
  if (!sc.Digits(4, f.year)) return "expected a four-digit year";
  if (!sc.Literal('-') || !sc.Digits(2, f.month)) return "expected \"-\" and a two-digit month";
  if (f.month < 1 || f.month > 12) return "month out of range";
  if (!sc.Literal('-') || !sc.Digits(2, f.day)) return "expected \"-\" and a two-digit day";
  if (f.day < 1 || f.day > daysIn(f.year, f.month)) return "day out of range";
  return "";
}

std::string scanFraction(Scanner& sc, Fields& f) {
  if (!sc.Literal('.')) return "";
  int digits = 0;
  // Digits after the ninth are read and dropped, so the fraction is cut off rather than rounded.
  // ".1234567891" gives 123456789.
  for (int d; sc.Peek() >= '0' && sc.Peek() <= '9'; ++digits) {
    (void)sc.Digits(1, d);
    if (digits < 9) f.nanos = f.nanos * 10 + d;
  }
  if (digits == 0) return "expected digits after \".\"";
  // Scales a short fraction up to nanoseconds. ".5" reads 5, then is multiplied by ten eight times
  // to give 500000000.
  for (int i = digits; i < 9; ++i) f.nanos *= 10;
  return "";
}

std::string scanTime(Scanner& sc, Fields& f) {
  if (!sc.Literal('T')) return "expected \"T\" after the date";
  if (!sc.Digits(2, f.hour)) return "expected a two-digit hour";
  if (f.hour > 23) return "hour out of range";
  if (!sc.Literal(':') || !sc.Digits(2, f.minute)) return "expected \":\" and two-digit minutes";
  if (f.minute > 59) return "minute out of range";
  if (!sc.Literal(':') || !sc.Digits(2, f.second)) return "expected \":\" and two-digit seconds";
  // A leap second written as 60 is refused.
  if (f.second > 59) return "second out of range";
  return scanFraction(sc, f);
}

std::string scanOffset(Scanner& sc, Fields& f) {
  if (sc.Literal('Z')) return "";
  // sign is 0 when neither '+' nor '-' follows, and that falls into the error below.
  int sign = sc.Literal('+') ? 1 : sc.Literal('-') ? -1 : 0;
  int hh = 0, mm = 0;
  if (sign == 0 || !sc.Digits(2, hh) || !sc.Literal(':') || !sc.Digits(2, mm)) {
    return "expected \"Z\" or an offset +hh:mm or -hh:mm";
  }
  if (hh > 23 || mm > 59) return "offset out of range";
  // "+05:30" gives 5*3600 + 30*60 = 19800 seconds east of UTC.
  f.offset = sign * (hh * 3600 + mm * 60);
  return "";
}

// Seconds since 1970 of the written fields; the proleptic Gregorian calendar of
// std::chrono is exact far beyond four-digit years.
std::int64_t secondsOf(const Fields& f) {
  using namespace std::chrono;
  // Every field was range-checked while scanning, so this is always a real calendar date.
  sys_days date = year{f.year} / month{static_cast<unsigned>(f.month)} / day{static_cast<unsigned>(f.day)};
  sys_seconds local = date + hours{f.hour} + minutes{f.minute} + seconds{f.second};
  // Subtracting the offset turns wall-clock time into UTC. "2020-01-01T05:30:00+05:30" becomes
  // midnight UTC.
  return (local - seconds{f.offset}).time_since_epoch().count();
}

// The calendar fields of a second count. Parsed instants lie within a day of the years
// 0000..9999 and clock readings near today, well inside what std::chrono::year holds.
struct Civil {
  int year = 0;
  unsigned month = 0, day = 0;
  std::int64_t secondOfDay = 0;
};

Civil civilOf(std::int64_t secs) {
  using namespace std::chrono;
  sys_seconds t{seconds{secs}};
  // floor rounds negative counts toward the earlier day, which keeps secondOfDay in 0..86399. For
  // example, -1 gives 1969-12-31 with 86399.
  sys_days date = floor<days>(t);
  year_month_day ymd{date};
  return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
          (t - date).count()};
}

std::string formatFields(const Civil& c) {
  // A negative year is printed as "-" and then its absolute value padded to four digits, so year
  // -1 becomes "-0001".
  const int y = c.year < 0 ? -c.year : c.year;
  const std::int64_t s = c.secondOfDay;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%04d-%02u-%02uT%02d:%02d:%02d", c.year < 0 ? "-" : "", y, c.month, c.day,
                static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return buf;
}

std::string formatOffset(int offset) {
  if (offset == 0) return "Z";
  char sign = offset < 0 ? '-' : '+';
  int a = offset < 0 ? -offset : offset;
  char buf[16];
  // Seconds inside the offset are not printed. -19800 becomes "-05:30".
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, a / 3600, a / 60 % 60);
  return buf;
}

}  // namespace

Timestamp LocalTimestamp(Instant instant) {
  std::time_t t = static_cast<std::time_t>(instant.seconds);
  std::tm tm{};
  // If localtime_r fails, the offset falls back to 0, so the time is shown in UTC.
  int offset = ::localtime_r(&t, &tm) != nullptr ? static_cast<int>(tm.tm_gmtoff) : 0;
  return Timestamp{instant, offset, true};
}

Timestamp Now() { return LocalTimestamp(Clock::now()); }

Result<Timestamp> ParseRFC3339(std::string_view text) {
  Scanner sc(text);
  Fields f;
  std::string why = scanDate(sc, f);
  if (why.empty()) why = scanTime(sc, f);
  if (why.empty()) why = scanOffset(sc, f);
  if (why.empty() && !sc.AtEnd()) why = "extra text \"" + std::string(sc.Rest()) + "\"";
  if (!why.empty()) return Errorf("parsing time \"%s\": %s", std::string(text), why);
  // The fraction keeps at most nine digits, so it is at most 999999999 and fits in 32 bits.
  Instant instant{secondsOf(f), static_cast<std::int32_t>(f.nanos)};
  // A time is sent in UTC: one that its offset carries beyond the four-digit years there has
  // no form to be sent in, and is refused as it is read, not when it is sent.
  auto utc = FormatRFC3339UTC(instant);
  if (!utc.ok()) return Errorf("parsing time \"%s\": %s", std::string(text), utc.error().Text());
  return Timestamp{instant, f.offset, true};
}

std::string FormatRFC3339(const Timestamp& ts) {
  // The offset is added first so that the fields show the wall clock of the timestamp's own zone.
  return formatFields(civilOf(ts.instant.seconds + ts.offsetSeconds)) + formatOffset(ts.offsetSeconds);
}

Result<std::string> FormatRFC3339UTC(Instant instant) {
  using namespace std::chrono;
  constexpr sys_seconds first = sys_days{year{0} / 1 / 1};
  constexpr sys_seconds end = sys_days{year{10000} / 1 / 1};
  const sys_seconds t{seconds{instant.seconds}};
  // The text is built before the range check so that the error can quote it.
  std::string text = formatFields(civilOf(instant.seconds)) + "Z";
  if (t < first || t >= end) return Errorf("time %s is outside the years 0000 to 9999", text);
  return text;
}

}  // namespace hx::common
