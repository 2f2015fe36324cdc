// The RecordHeader fields the host shows: read from the 2048 bytes the plug-in hands to
// CreateRecord, and formatted for the summary table.
#pragma once

#include <cstdint>
#include <string>

namespace zpkhost {

struct RecordFields {
  std::int32_t channels = 0;
  double sample_rate = 0.0;
  std::int32_t start_time = 0;    // seconds since 1970-01-01 00:00:00 UTC
  std::int64_t sample_count = 0;  // samples per channel the header announces
  std::string identifier;         // trimmed
};

RecordFields ReadRecordFields(const std::uint8_t* header);

// "2024-03-01T12:30:05Z", in the one form every tool prints; any 32-bit count of seconds,
// before 1970 included.
std::string IsoUtc(std::int64_t seconds_since_1970);

// "1.500 s" below ten minutes, then "2:05:00.000"; "-" without a rate.
std::string DurationText(std::int64_t samples, double sample_rate);

// "1000", "250", "7812.5".
std::string RateText(double sample_rate);

}  // namespace zpkhost
