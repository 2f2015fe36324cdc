// Numeric routines of the header translation: channel gains as packed ratios, and civil
// dates and times as seconds since 1970-01-01 00:00:00 (proleptic Gregorian, no time zone).
// Pure functions, defined for every argument.
#pragma once

#include <cstdint>

#include "record/record_header.hpp"

namespace varlo::age {

// The gain field's packed ratio, as the record defines it.
using PackedRatio = record::PackedRatio;

// The gain as the continued-fraction convergent p/q that comes within 1e-7 of it (relative),
// reduced until both terms are at most 32766. Negative gains fold to -1/gain; gains below
// 1e-6 count as 1. A NaN or infinite gain gives 1/1 (record::kUnityGain). A term or convergent that
// would leave the 32-bit range ends the expansion with the last convergent that fit.
PackedRatio PackGainRatio(float gain);

// Days since 1970-01-01 for a civil date; out-of-range months and days carry over.
std::int64_t CivilToEpochDays(std::int32_t year, std::int32_t month, std::int32_t day);

// The civil date of a day count since 1970-01-01, for any count: the inverse of
// CivilToEpochDays for real dates.
struct CivilDate {
  std::int64_t year = 1970;
  std::int32_t month = 1;  // 1..12
  std::int32_t day = 1;    // 1..31
};
CivilDate CivilFromEpochDays(std::int64_t days);

// Seconds since 1970-01-01 00:00:00, taken modulo 2^32 as a signed 32-bit count.
std::int32_t CivilToEpochSeconds(std::int32_t year, std::int32_t month, std::int32_t day,
                                 std::int32_t hour, std::int32_t minute, std::int32_t second);

}  // namespace varlo::age
