#include "common/text_format.hpp"

#include <cstdio>

#include "age/numeric.hpp"

namespace varlo::text {
namespace {

// The UTC date and time of the seconds, with or without the ISO 8601 separators, for any
// year: four digits at least, a minus sign before the year 0.
std::string FormatUtcTime(std::int64_t seconds, bool separators) {
  const std::int64_t day_count = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const std::int64_t of_day = seconds - day_count * 86400;
  const age::CivilDate date = age::CivilFromEpochDays(day_count);
  char text[64];
  std::snprintf(
      text, sizeof text,
      separators ? "%s%04lld-%02d-%02dT%02d:%02d:%02dZ" : "%s%04lld%02d%02dT%02d%02d%02dZ",
      date.year < 0 ? "-" : "", static_cast<long long>(date.year < 0 ? -date.year : date.year),
      date.month, date.day, static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
      static_cast<int>(of_day % 60));
  return text;
}

}  // namespace

std::string HexText(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string IsoUtcTime(std::int64_t seconds) {
  return FormatUtcTime(seconds, true);
}

std::string CompactUtcTime(std::int64_t seconds) {
  return FormatUtcTime(seconds, false);
}

}  // namespace varlo::text
