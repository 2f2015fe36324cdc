// Start times as people write them: ISO 8601 in UTC, "2024-05-01T12:00:00Z".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varlo::cli {

struct CivilTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// "YYYY-MM-DDTHH:MM:SS" with an optional trailing "Z" (the time is UTC either way); a blank
// may stand for the "T". Years 1900 to 9999; every field must be a real date and time.
std::optional<CivilTime> ParseIsoTime(std::string_view text);

// Seconds since 1970-01-01 00:00:00 UTC, of any sign.
std::int64_t EpochSeconds(const CivilTime& time);
// "YYYY-MM-DDTHH:MM:SSZ".
std::string FormatIsoTime(std::int64_t epoch_seconds);

}  // namespace varlo::cli
