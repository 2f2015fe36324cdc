/*
 * Turns UTC times written as text into counts of seconds and nanoseconds and back, and does the
 * arithmetic between such moments. Both parsers drop one trailing Z and share one check of the
 * first 19 characters; ParseIsoTime allows nothing after them, ParseIsoInstant a fraction. The
 * formatting and the difference rely on an Instant keeping its nanoseconds within 0 to 999999999.
 */
#include "lib/iso_time.hpp"

#include <chrono>
#include <cstdio>
#include <limits>

#include "common/text_format.hpp"

namespace varlo::lib {
namespace {

// Reads exactly `width` digits at `pos`.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The date and time of day of "YYYY-MM-DDTHH:MM:SS", the first 19 characters of `text`,
// for years from `min_year` to 9999.
std::optional<CivilTime> ParseCivil(std::string_view text, int min_year) {
  // The length test comes first because the fixed positions are indexed unchecked. Text beyond the
  // 19th character is left for the caller to judge.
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
  if (*year < min_year || !date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  return CivilTime{*year, *month, *day, *hour, *minute, *second};
}

std::string_view WithoutZone(std::string_view text) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<CivilTime> ParseIsoTime(std::string_view text) {
  text = WithoutZone(text);
  if (text.size() != 19) return std::nullopt;
  return ParseCivil(text, 1900);
}

std::int64_t EpochSeconds(const CivilTime& time) {
  using namespace std::chrono;
  const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                            day{static_cast<unsigned>(time.day)}};
  const std::int64_t days_since_epoch = sys_days{date}.time_since_epoch().count();
  // Days before 1970 are negative while the time of day still counts forward: 1969-12-31T23:59:59
  // is -1 * 86400 + 86399 = -1.
  return days_since_epoch * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

std::string FormatIsoTime(std::int64_t epoch_seconds) {
  return text::IsoUtcTime(epoch_seconds);
}

Instant AddNanoseconds(Instant from, std::int64_t nanoseconds) {
  // Whole seconds and the rest apart, so that no sum passes 64 bits on the way.
  std::int64_t seconds = from.seconds + nanoseconds / kNanosPerSecond;
  std::int64_t nanos = from.nanoseconds + nanoseconds % kNanosPerSecond;
  // Division truncates toward zero, so the remainder has the sign of `nanoseconds` and the sum
  // lies between -999999999 and 1999999998; one step of a second brings it back into range. One
  // nanosecond before {0, 0} is {0, -1} here and becomes {-1, 999999999}.
  if (nanos < 0) {
    nanos += kNanosPerSecond;
    seconds -= 1;
  } else if (nanos >= kNanosPerSecond) {
    nanos -= kNanosPerSecond;
    seconds += 1;
  }
  return {seconds, nanos};
}

std::optional<std::int64_t> NanosecondsBetween(Instant from, Instant to) {
  // 9223372035 seconds, one less than 64 bits of nanoseconds can hold, which leaves room for the
  // nanosecond term of up to 999999999 either way.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1;
  const std::int64_t seconds = to.seconds - from.seconds;  // starts hold years within +-32768
  if (seconds > kLimit || seconds < -kLimit) return std::nullopt;
  return seconds * kNanosPerSecond + (to.nanoseconds - from.nanoseconds);
}

std::optional<std::int64_t> EpochNanoseconds(Instant instant) {
  return NanosecondsBetween(Instant{}, instant);
}

std::string FormatIsoInstant(Instant instant, int decimals) {
  std::string text = text::IsoUtcTime(instant.seconds);
  if (decimals <= 0) return text;
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(instant.nanoseconds));
  // The fraction goes in before the final Z and is cut, not rounded: 128000 ns gives .000128000,
  // of which 6 decimals keep .000128 and 3 keep .000.
  text.insert(text.size() - 1, fraction, static_cast<std::size_t>(1 + std::min(decimals, 9)));
  return text;
}

int DecimalsForPeriod(std::int64_t period_nanoseconds) {
  int decimals = 9;
  // 128000 loses three zeros and stops at 128 with 6 decimals. A period of 0 stays divisible by
  // 10, so there the count of decimals ends the loop, at 0.
  while (decimals > 0 && period_nanoseconds % 10 == 0) {
    period_nanoseconds /= 10;
    --decimals;
  }
  return decimals;
}

std::optional<Instant> ParseIsoInstant(std::string_view text) {
  text = WithoutZone(text);
  const std::optional<CivilTime> civil = ParseCivil(text, 0);
  if (!civil) return std::nullopt;
  std::string_view rest = text.substr(19);
  std::int64_t nanos = 0;
  if (!rest.empty()) {
    if (rest.front() != '.' || rest.size() < 2 || rest.size() > 10) return std::nullopt;
    std::int64_t scale = kNanosPerSecond;
    for (const char c : rest.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      // The first digit weighs 100000000 ns and each further one a tenth of the one before, so .5
      // and .500 both give 500000000; the ninth digit weighs 1.
      scale /= 10;
      nanos += (c - '0') * scale;
    }
  }
  return Instant{EpochSeconds(*civil), nanos};
}

}  // namespace varlo::lib
