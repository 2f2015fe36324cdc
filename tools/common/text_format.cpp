#include "common/text_format.hpp"

#include <chrono>
#include <cstdio>

namespace varlo::text {
namespace {

// The UTC date and time of the seconds, with or without the ISO 8601 separators.
std::string FormatUtcTime(std::int64_t seconds, bool separators) {
  using namespace std::chrono;
  const std::int64_t day_count = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const std::int64_t of_day = seconds - day_count * 86400;
  const year_month_day date{sys_days{days{day_count}}};
  char text[48];
  std::snprintf(text, sizeof text,
                separators ? "%04d-%02u-%02uT%02d:%02d:%02dZ" : "%04d%02u%02uT%02d%02d%02dZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(of_day / 3600),
                static_cast<int>(of_day / 60 % 60), static_cast<int>(of_day % 60));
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
