/*
 * Converts between instants, civil UTC dates, frame numbers and their texts. An instant is whole
 * seconds since the epoch plus nanoseconds from 0 to 999999999, and AddNanoseconds restores that
 * range after its sum. Differences are taken in 128 bits through TotalNanoseconds, since 64 bits
 * of nanoseconds reach only about 292 years either way, and are narrowed only where they fit. Text
 * becomes an instant through ParseCivil, which checks the fields, and then EpochSecondsOf; CivilOf
 * turns seconds back into a date.
 */
#include "lib/time_model.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "age/age_header.hpp"
#include "common/text_format.hpp"

namespace varlo::lib {
namespace {

__extension__ typedef unsigned __int128 UnsignedLongNanos;

// Reads exactly `width` digits at `pos`.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t width) {
  // Tested first, so the loop stays inside the text; a sign or a space is refused like any other
  // non-digit.
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

std::int64_t EpochSecondsOf(const CivilTime& time) {
  using namespace std::chrono;
  const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                            day{static_cast<unsigned>(time.day)}};
  const std::int64_t days_since_epoch = sys_days{date}.time_since_epoch().count();
  // 1970-01-02T00:00:01 gives 1 * 86400 + 1 = 86401.
  return days_since_epoch * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

// The date and time of day of "YYYY-MM-DDTHH:MM:SS", the first 19 characters of `text`.
std::optional<CivilTime> ParseCivil(std::string_view text) {
  // The length comes first because the indexes after it rely on it. Whatever follows the 19
  // characters is left to the caller.
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) {
    return std::nullopt;
  }
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // ok() refuses a day its month lacks, such as 30 February; a leap second written as 60 is
  // refused too.
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return CivilTime{*year, *month, *day, *hour, *minute, *second};
}

// The double nearest to `nanoseconds` / 10^9. Division is exact to the last bit only while
// the count itself is a double; beyond 2^53 the decimal text goes through strtod, which
// rounds once, correctly.
double NearestSeconds(LongNanos nanoseconds) {
  // Past this bound the cast to double could round once and the division again, and two roundings
  // can miss the nearest double.
  constexpr LongNanos kExact = LongNanos{1} << 53;
  if (nanoseconds > -kExact && nanoseconds < kExact) {
    return static_cast<double>(static_cast<std::int64_t>(nanoseconds)) /
           static_cast<double>(kNanosPerSecond);
  }
  const bool negative = nanoseconds < 0;
  const auto magnitude = static_cast<UnsignedLongNanos>(negative ? -nanoseconds : nanoseconds);
  const auto whole = static_cast<unsigned long long>(magnitude / kNanosPerSecond);
  const auto fraction = static_cast<unsigned long long>(magnitude % kNanosPerSecond);
  char text[64];
  std::snprintf(text, sizeof text, "%s%llu.%09llu", negative ? "-" : "", whole, fraction);
  return std::strtod(text, nullptr);
}

LongNanos TotalNanoseconds(Instant instant) {
  return LongNanos{instant.seconds} * kNanosPerSecond + instant.nanoseconds;
}

}  // namespace

Instant AddNanoseconds(Instant from, Nanos nanoseconds) {
  // Whole seconds and the rest apart, so that no sum passes 64 bits on the way.
  std::int64_t seconds = from.seconds + nanoseconds / kNanosPerSecond;
  std::int64_t nanos = from.nanoseconds + nanoseconds % kNanosPerSecond;
  // Division truncates toward zero, so the remainder has the sign of `nanoseconds` and one carry
  // either way is enough. From 5 s + 200000000 ns, adding -1300000000 gives 4 s and -100000000 ns,
  // which becomes 3 s and 900000000 ns.
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    seconds -= 1;
  } else if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    seconds += 1;
  }
  return {seconds, nanos};
}

std::optional<Nanos> NanosecondsBetween(Instant from, Instant to) {
  const LongNanos between = TotalNanoseconds(to) - TotalNanoseconds(from);
  if (between > std::numeric_limits<Nanos>::max() || between < std::numeric_limits<Nanos>::min())
    return std::nullopt;
  return static_cast<Nanos>(between);
}

LongNanos Between(Instant from, Instant to) {
  return TotalNanoseconds(to) - TotalNanoseconds(from);
}

std::optional<Nanos> EpochNanoseconds(Instant instant) {
  return NanosecondsBetween(Instant{}, instant);
}

double Seconds(LongNanos length) {
  return NearestSeconds(length);
}

double SecondsSinceEpoch(Instant instant) {
  return NearestSeconds(TotalNanoseconds(instant));
}

std::optional<Nanos> FramePeriod(int interval_code) {
  const std::optional<double> milliseconds = age::IntervalTable(interval_code);
  if (!milliseconds) return std::nullopt;
  // Rounded, not truncated, since the product may fall just below a whole number: 0.128 ms must
  // give 128000 ns.
  return static_cast<Nanos>(std::llround(*milliseconds * 1e6));
}

Instant FrameTime(Instant start, std::int64_t frame, Nanos period) {
  // The product is formed in 128 bits, as a frame number times a period can pass 64. Its whole
  // seconds are added first, which leaves AddNanoseconds less than one second: frame 10000 at
  // 128000 ns is 1 s and 280000000 ns.
  const LongNanos nanoseconds = LongNanos{frame} * period;
  Instant at = start;
  at.seconds += static_cast<std::int64_t>(nanoseconds / kNanosPerSecond);
  return AddNanoseconds(at, static_cast<Nanos>(nanoseconds % kNanosPerSecond));
}

std::optional<Nanos> FramesLength(std::int64_t frames, Nanos period) {
  Nanos length = 0;
  // The builtin answers true when the product does not fit in `length`.
  if (__builtin_mul_overflow(frames, period, &length)) return std::nullopt;
  return length;
}

int DecimalsForPeriod(Nanos period) {
  int decimals = 9;
  // Each trailing zero of the period is a decimal that no multiple of it needs: 128000 loses
  // three, leaving 6. The bound on `decimals` also ends the loop for a period of 0.
  while (decimals > 0 && period % 10 == 0) {
    period /= 10;
    --decimals;
  }
  return decimals;
}

int ListingDecimals(Nanos period) {
  return std::max(3, DecimalsForPeriod(period));
}

std::optional<Instant> ParseIsoInstant(std::string_view text) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  const std::optional<CivilTime> civil = ParseCivil(text);
  if (!civil) return std::nullopt;
  std::string_view rest = text.substr(19);
  Nanos nanos = 0;
  if (!rest.empty()) {
    // A point needs one to nine digits after it; a UTC offset such as +02:00 is refused here.
    if (rest.front() != '.' || rest.size() < 2 || rest.size() > 10) return std::nullopt;
    Nanos scale = kNanosPerSecond;
    for (const char c : rest.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      // The scale falls before it is used, so ".25" adds 2 * 100000000 and 5 * 10000000; a ninth
      // digit counts single nanoseconds.
      scale /= 10;
      nanos += (c - '0') * scale;
    }
  }
  return Instant{EpochSecondsOf(*civil), nanos};
}

std::string FormatIsoInstant(Instant instant, int decimals) {
  std::string text = text::IsoUtcTime(instant.seconds);
  if (decimals <= 0) return text;
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(instant.nanoseconds));
  // Goes in before the last character. The digits are cut, not rounded, so .9996 at three decimals
  // shows .999 and the seconds never need a carry.
  text.insert(text.size() - 1, fraction, static_cast<std::size_t>(1 + std::min(decimals, 9)));
  return text;
}

std::string ClockDuration(LongNanos length) {
  const bool negative = length < 0;
  const auto magnitude = static_cast<UnsignedLongNanos>(negative ? -length : length);
  // Rounds to the millisecond before splitting, so that 59.9996 s becomes 0:01:00.000 and not a
  // seconds field of 60. Hours are not wrapped into days.
  const auto millis = static_cast<unsigned long long>((magnitude + 500'000) / 1'000'000);
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu:%02llu:%02llu.%03llu", negative ? "-" : "",
                static_cast<unsigned long long>(millis / 3'600'000),
                static_cast<unsigned long long>(millis / 60'000 % 60),
                static_cast<unsigned long long>(millis / 1000 % 60),
                static_cast<unsigned long long>(millis % 1000));
  return text;
}

CivilTime CivilOf(std::int64_t epoch_seconds) {
  using namespace std::chrono;
  // Rounds down for negative times too, which keeps `of_day` between 0 and 86399: -1 gives day -1
  // and 86399, the last second of 1969.
  const std::int64_t days =
      epoch_seconds >= 0 ? epoch_seconds / 86400 : -((-epoch_seconds + 86399) / 86400);
  const std::int64_t of_day = epoch_seconds - days * 86400;
  const year_month_day date{sys_days{std::chrono::days{days}}};
  return CivilTime{static_cast<int>(date.year()),          static_cast<int>(unsigned{date.month()}),
                   static_cast<int>(unsigned{date.day()}), static_cast<int>(of_day / 3600),
                   static_cast<int>(of_day / 60 % 60),     static_cast<int>(of_day % 60)};
}

}  // namespace varlo::lib
