#include "record_fields.hpp"

#include <bit>
#include <cmath>
#include <cstdio>

#include "bytes/byte_fields.hpp"
#include "bytes/le_bytes.hpp"
#include "record/record_header.hpp"

namespace zpkhost {

namespace rec = varlo::record;

RecordFields ReadRecordFields(const std::uint8_t* header) {
  RecordFields fields;
  fields.channels = varlo::load_i16_le(header + rec::kChannelCount);
  fields.sample_rate = std::bit_cast<double>(varlo::load_u64_le(header + rec::kSampleRate));
  fields.start_time = varlo::load_i32_le(header + rec::kStartTime);
  fields.sample_count = static_cast<std::int64_t>(varlo::load_u64_le(header + rec::kSampleCount));
  const std::string_view id(reinterpret_cast<const char*>(header + rec::kIdentifier),
                            static_cast<std::size_t>(rec::kIdentifierWidth));
  fields.identifier = std::string(varlo::TrimmedText(id));
  return fields;
}

std::string IsoUtc(std::int64_t seconds) {
  // Days to the proleptic Gregorian date, counting eras of 400 years from 0000-03-01.
  std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const std::int64_t in_day = seconds - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t day_of_era = days - era * 146097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
  const std::int64_t month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(in_day / 3600),
                static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60));
  return text;
}

std::string DurationText(std::int64_t samples, double sample_rate) {
  if (!(sample_rate > 0.0) || !std::isfinite(sample_rate)) return "-";
  const double seconds = static_cast<double>(samples) / sample_rate;
  char text[64];
  if (seconds < 600.0) {
    std::snprintf(text, sizeof text, "%.3f s", seconds);
  } else {
    const double hours = std::floor(seconds / 3600.0);
    const double minutes = std::floor((seconds - hours * 3600.0) / 60.0);
    std::snprintf(text, sizeof text, "%.0f:%02.0f:%06.3f", hours, minutes,
                  seconds - hours * 3600.0 - minutes * 60.0);
  }
  return text;
}

std::string RateText(double sample_rate) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", sample_rate);
  return text;
}

}  // namespace zpkhost
