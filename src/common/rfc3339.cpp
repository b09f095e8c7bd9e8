#include "common/rfc3339.h"

#include <cstdio>
#include <ctime>
#include <optional>

namespace hx::common {
namespace {

using Clock = std::chrono::system_clock;

// A cursor over the text; every reader reports why it failed.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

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
  for (int d; sc.Peek() >= '0' && sc.Peek() <= '9'; ++digits) {
    (void)sc.Digits(1, d);
    if (digits < 9) f.nanos = f.nanos * 10 + d;
  }
  if (digits == 0) return "expected digits after \".\"";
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
  if (f.second > 59) return "second out of range";
  return scanFraction(sc, f);
}

std::string scanOffset(Scanner& sc, Fields& f) {
  if (sc.Literal('Z')) return "";
  int sign = sc.Literal('+') ? 1 : sc.Literal('-') ? -1 : 0;
  int hh = 0, mm = 0;
  if (sign == 0 || !sc.Digits(2, hh) || !sc.Literal(':') || !sc.Digits(2, mm)) {
    return "expected \"Z\" or an offset +hh:mm or -hh:mm";
  }
  if (hh > 23 || mm > 59) return "offset out of range";
  f.offset = sign * (hh * 3600 + mm * 60);
  return "";
}

// Nothing when the clock cannot hold the instant: a nanosecond clock spans only the years
// 1678 to 2261, far less than four digits of year.
std::optional<Clock::time_point> instantOf(const Fields& f) {
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  std::time_t utc = ::timegm(&tm) - f.offset;
  using std::chrono::seconds;
  const auto first = std::chrono::ceil<seconds>(Clock::time_point::min().time_since_epoch()).count();
  // One second short of the end leaves room for the fraction.
  const auto last = std::chrono::floor<seconds>(Clock::time_point::max().time_since_epoch()).count() - 1;
  if (utc < first || utc > last) return std::nullopt;
  auto nanos = std::chrono::nanoseconds(f.nanos);
  return Clock::from_time_t(utc) + std::chrono::duration_cast<Clock::duration>(nanos);
}

std::string formatOffset(int offset) {
  if (offset == 0) return "Z";
  char sign = offset < 0 ? '-' : '+';
  int a = offset < 0 ? -offset : offset;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, a / 3600, a / 60 % 60);
  return buf;
}

}  // namespace

Timestamp LocalTimestamp(Clock::time_point instant) {
  std::time_t t = Clock::to_time_t(std::chrono::floor<std::chrono::seconds>(instant));
  std::tm tm{};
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
  std::optional<Clock::time_point> instant;
  if (why.empty() && !(instant = instantOf(f))) why = "time out of range";
  if (!why.empty()) return Errorf("parsing time \"%s\": %s", std::string(text), why);
  return Timestamp{*instant, f.offset, true};
}

std::string FormatRFC3339(const Timestamp& ts) {
  auto secs = std::chrono::floor<std::chrono::seconds>(ts.instant);
  std::time_t shown = Clock::to_time_t(secs) + ts.offsetSeconds;
  std::tm tm{};
  ::gmtime_r(&shown, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf + formatOffset(ts.offsetSeconds);
}

}  // namespace hx::common
