// Header translation: an AGE header becomes the host's RecordHeader.
#pragma once

#include <cstdint>

#include "age/age_header.hpp"
#include "bytes/byte_fields.hpp"

namespace varlo::age {

// Rebuilds the record header (2048 bytes) from its defaults and fills it from the AGE
// header; returns the start time in seconds since 1970, unclipped and modulo 2^32. The
// caller adds the clipped start time and the sample count.
//
// Headers that FindHeaderFault refuses are not meant to come here; given one anyway,
// the translation still writes nothing outside the record header: it describes at most the
// 16 channels the record has room for, and an unknown interval code gives the rate 0.
std::int32_t TranslateHeader(const HeaderView& header, ByteBuffer record_header);

// The year as the recorder means it: below kFirstPlainYear counts from 2000.
constexpr std::int32_t RecordingYear(std::int16_t stored_year) {
  return stored_year < kFirstPlainYear ? std::int32_t{stored_year} + 2000
                                       : std::int32_t{stored_year};
}

// Start time of the recording in seconds since 1970, modulo 2^32.
std::int32_t RecordingStartTime(const HeaderView& header);

// The start as the RecordHeader's StartTime holds it: the seconds since 1970 modulo 2^32,
// and 0 where that count is negative.
std::int32_t StoredStartTime(const HeaderView& header);

// How StoredStartTime relates to the true start.
enum class StoredStartRule {
  kExact,          // the true start fits and is stored as it is
  kModulo,         // the true start does not fit in 32 bits; its value modulo 2^32 is stored
  kNegativeAsZero  // the start modulo 2^32 is negative (before 1970, say), stored as 0
};
StoredStartRule StoredStartRuleOf(std::int64_t true_start_seconds);
// The StartTime that rule stores for a start in seconds since 1970, for a record that begins
// later than the recording (part of it).
std::int32_t StoredStartOf(std::int64_t true_start_seconds);
// One line for the rule, e.g. "the start modulo 2^32 seconds".
const char* StoredStartRuleText(StoredStartRule rule);

// The true start in seconds since 1970 UTC, in 64 bits, for any year the fields can hold.
std::int64_t TrueStartSeconds(const HeaderView& header);

// Samples per second; 0 for an interval code outside the table.
double RecordingSampleRate(const HeaderView& header);

}  // namespace varlo::age
