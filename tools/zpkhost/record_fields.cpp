/*
 * Decodes the shown fields of a record header from their little-endian bytes and formats times,
 * durations and rates as text for the summary table.
 */
#include "record_fields.hpp"

#include <bit>
#include <cmath>
#include <cstdio>

#include "bytes/byte_fields.hpp"
#include "bytes/le_bytes.hpp"
#include "common/text_format.hpp"
#include "record/record_header.hpp"

namespace zpkhost {

namespace rec = varlo::record;

// No length is passed, so the caller must supply a complete header. The identifier is taken at its
// fixed width and does not need a terminator.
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
  return varlo::text::IsoUtcTime(seconds);
}

std::string DurationText(std::int64_t samples, double sample_rate) {
  // Written as a negated comparison so that NaN is caught along with zero and negative rates.
  if (!(sample_rate > 0.0) || !std::isfinite(sample_rate)) return "-";
  const double seconds = static_cast<double>(samples) / sample_rate;
  char text[64];
  if (seconds < 600.0) {
    std::snprintf(text, sizeof text, "%.3f s", seconds);
  } else {
    // For 3725500 samples at 1000 Hz, 3725.5 s gives 1 hour, then 125.5 s gives 2 minutes and 5.5
    // s remain: "1:02:05.500".
    const double hours = std::floor(seconds / 3600.0);
    const double minutes = std::floor((seconds - hours * 3600.0) / 60.0);
    std::snprintf(text, sizeof text, "%.0f:%02.0f:%06.3f", hours, minutes,
                  seconds - hours * 3600.0 - minutes * 60.0);
  }
  return text;
}

std::string RateText(double sample_rate) {
  char text[64];
  // Up to ten significant digits, without trailing zeros.
  std::snprintf(text, sizeof text, "%.10g", sample_rate);
  return text;
}

}  // namespace zpkhost
