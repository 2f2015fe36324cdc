/*
 * Turns written UTC times into calendar fields, those into seconds, and seconds back into text.
 * ParseIsoTime checks the shape first, then the digits, then the ranges, each step relying on the
 * one before. EpochSeconds checks nothing itself and expects a real date, such as ParseIsoTime
 * returns.
 */
#include "iso_time.hpp"

#include <chrono>

#include "common/text_format.hpp"

namespace varlo::cli {
namespace {

// Reads exactly `width` digits at `pos`.
std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + width; ++i) {
    // Signs and blanks are refused too, so "+5" is no number here.
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::optional<CivilTime> ParseIsoTime(std::string_view text) {
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.remove_suffix(1);
  // The length is tested first, which keeps the indexes after it in range. An offset such as
  // "+02:00" makes the text too long.
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':' ||
      (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) {
    return std::nullopt;
  }
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year},
                                         std::chrono::month{static_cast<unsigned>(*month)},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  // ok() knows the month lengths: 2023-02-29 is refused, 2024-02-29 passes.
  if (*year < 1900 || !date.ok() || *hour > 23 || *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  return CivilTime{*year, *month, *day, *hour, *minute, *second};
}

std::int64_t EpochSeconds(const CivilTime& time) {
  using namespace std::chrono;
  const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                            day{static_cast<unsigned>(time.day)}};
  const std::int64_t days_since_epoch = sys_days{date}.time_since_epoch().count();
  // Before 1970 the day count is negative and the time of day still adds: 1969-12-31T23:59:59 is
  // -86400 + 86399 = -1.
  return days_since_epoch * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

std::string FormatIsoTime(std::int64_t epoch_seconds) {
  return text::IsoUtcTime(epoch_seconds);
}

}  // namespace varlo::cli
