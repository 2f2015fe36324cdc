/*
 * Approximates gains by packed integer ratios and converts between civil dates and day or second
 * counts. The date routines use years that begin on March 1, which puts the leap day last and lets
 * one formula give the days before each month. CivilToEpochSeconds builds on CivilToEpochDays and
 * then wraps the result to 32 bits.
 */
#include "age/numeric.hpp"

#include <cmath>
#include <limits>

namespace varlo::age {
namespace {

constexpr int kMaxTerms = 1001;
constexpr std::int32_t kRatioLimit = 32767;  // numerator and denominator stay below this

// floor(r) as a 32-bit term, or false when it does not fit (or r is not finite).
bool FloorTerm(double r, std::int64_t& term) {
  if (!(r >= 0.0) || r >= 2147483648.0) return false;  // also rejects NaN
  term = static_cast<std::int64_t>(std::floor(r));
  return true;
}

bool FitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

PackedRatio PackGainRatio(float gain) {
  if (!std::isfinite(gain)) return record::kUnityGain;

  // Fold negative gains, comparing in single precision as the recorder does.
  double x = gain > -1e-6f ? static_cast<double>(gain) : static_cast<double>(-1.0f / gain);
  // A zero gain ends up here and becomes 1, while -0.5 was folded to 2 above.
  if (x < 1e-6) x = 1.0;

  std::int64_t p = 1, p_prev = 0;
  std::int64_t q = 0, q_prev = 1;
  // Starting from 1/x makes the first r equal x, up to rounding. For 2.5 the terms are 2 and 2,
  // and the convergents 2/1 and then 5/2, which ends the loop.
  double w = 1.0 / x;
  for (int terms = 1; terms <= kMaxTerms; ++terms) {
    const double r = 1.0 / w;
    std::int64_t a = 0;
    if (!FloorTerm(r, a)) break;
    // The term and the previous convergent each fit in 31 bits, so these 64-bit sums cannot
    // overflow before the range check.
    const std::int64_t p_next = a * p + p_prev;
    const std::int64_t q_next = a * q + q_prev;
    if (!FitsInt32(p_next) || !FitsInt32(q_next)) break;
    p_prev = p;
    q_prev = q;
    p = p_next;
    q = q_next;
    w = r - static_cast<double>(a);
    if (std::fabs(x - static_cast<double>(p) / static_cast<double>(q)) < 1e-7 * x) break;
  }

  while (p >= kRatioLimit || q >= kRatioLimit) {
    p /= 2;
    q /= 2;
  }
  // Bit 31 is set, q takes bits 16 to 30 and p the low 16 bits: gain 8 is 8/1, packed as
  // 0x80010008.
  return 0x80000000u | (static_cast<std::uint32_t>(q) << 16) |
         (static_cast<std::uint32_t>(p) & 0xFFFFu);
}

std::int64_t CivilToEpochDays(std::int32_t year, std::int32_t month, std::int32_t day) {
  // January and February count as the last months of the year before.
  const std::int64_t y = month <= 2 ? std::int64_t{year} - 1 : std::int64_t{year};
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;  // floor division
  const std::int64_t yoe = y - 400 * era;                 // 0..399
  const std::int64_t m = (std::int64_t{month} + 9) % 12;  // March is 0
  // Days before the month plus the day: April (m = 1) starts after 155 / 5 = 31 days. The day is
  // counted from 1 here, so the constant below is one more than the 719468 in CivilFromEpochDays.
  const std::int64_t doy = (153 * m + 2) / 5 + day;
  return 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + doy - 719469;
}

CivilDate CivilFromEpochDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;  // floor division
  const std::int64_t doe = z - era * 146097;                    // 0..146096
  // Takes out the leap days before dividing: the last day, 146096, gives 145999 / 365 = 399, not
  // 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);  // from March 1
  const std::int64_t mp = (5 * doy + 2) / 153;                       // March is 0
  CivilDate date;
  date.day = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
  date.month = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
  date.year = yoe + era * 400 + (date.month <= 2 ? 1 : 0);
  return date;
}

std::int32_t CivilToEpochSeconds(std::int32_t year, std::int32_t month, std::int32_t day,
                                 std::int32_t hour, std::int32_t minute, std::int32_t second) {
  const std::int64_t t = 86400 * CivilToEpochDays(year, month, day) + 3600 * std::int64_t{hour} +
                         60 * std::int64_t{minute} + second;
  // Going through uint32 wraps modulo 2^32, so 2147483648 becomes -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(t));
}

}  // namespace varlo::age
