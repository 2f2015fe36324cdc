#include "age/numeric.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace varlo::age {
namespace {

using F = std::numeric_limits<float>;
using I32 = std::numeric_limits<std::int32_t>;

struct GainCase {
  float gain;
  PackedRatio expected;
};

void ExpectPacked(const std::vector<GainCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "gain " << c.gain);
    EXPECT_EQ(PackGainRatio(c.gain), c.expected)
        << std::hex << "got 0x" << PackGainRatio(c.gain) << " want 0x" << c.expected;
  }
}

TEST(PackGainRatio, GivesTheConvergentOfTheGain) {
  ExpectPacked({
      {0.0f, 0x80010001u},         // floored to 1
      {1.0f, 0x80010001u},         //
      {8.0f, 0x80010008u},         //
      {16.0f, 0x80010010u},        //
      {64.0f, 0x80010040u},        //
      {0.25f, 0x80040001u},        // 1/4
      {-8.0f, 0x80080001u},        // folds to 1/8
      {2.5f, 0x80020005u},         // 5/2
      {3.14159265f, 0x80710163u},  // 355/113
      {-0.5f, 0x80010002u},        // folds to 2/1
      {1e-7f, 0x80010001u},        // below 1e-6: counts as 1
      {0.1f, 0x800A0001u},         // 1/10
  });
}

TEST(PackGainRatio, NonFiniteGainsGiveUnity) {
  ExpectPacked({
      {F::quiet_NaN(), 0x80010001u},
      {-F::quiet_NaN(), 0x80010001u},
      {F::infinity(), 0x80010001u},
      {-F::infinity(), 0x80010001u},
  });
}

// Gains no gain code produces: each still gets one fixed answer, the same in every build.
TEST(PackGainRatio, ExtremeGainsGiveDefinedResults) {
  ExpectPacked({
      // The first term no longer fits 32 bits, so the expansion keeps its seed 1/0.
      {1e30f, 0x80000001u},
      {3e9f, 0x80000001u},
      {F::max(), 0x80000001u},
      // The term fits; halving to 15 bits takes the denominator 1 down to 0.
      {2e9f, 0x80007735u},  // 30517/0
      {40000.0f, 0x80004E20u},
      {32767.0f, 0x80003FFFu},
      {32766.0f, 0x80017FFEu},  // the largest gain kept whole
      {-1e-5f, 0x800061A8u},    // folds to 100000, halved to 25000/0
      // Tiny gains and the folds of huge negative ones fall under 1e-6 and count as 1.
      {-F::max(), 0x80010001u},
      {-1e30f, 0x80010001u},
      {1e-30f, 0x80010001u},
      {-1e-30f, 0x80010001u},
      {F::min(), 0x80010001u},
      {F::denorm_min(), 0x80010001u},
      {1e-6f, 0x80010001u},  // its single-precision value lies just below 1e-6
      // The fold compares in single precision, so -1e-6f itself folds to 1000000.
      {-1e-6f, 0x80007A12u},
      // Just above the floor the numerator halves to 0: 0/31250.
      {2e-6f, 0xFA120000u},
  });
}

TEST(CivilToEpochDays, CountsDaysFrom1970) {
  const struct {
    std::int32_t year, month, day;
    std::int64_t expected;
  } cases[] = {
      {1970, 1, 1, 0},
      {2000, 3, 1, 11017},
      {1969, 12, 31, -1},
      {2000, 2, 29, 11016},
      {1900, 3, 1, -25508},
      {1900, 2, 28, -25509},
      {1, 1, 1, -719162},
      {0, 3, 1, -719468},
      {-1, 3, 1, -719834},  // eras before year 0
      {2024, 3, 0, 19782},
      {2023, 13, 1, 19723},
      {2024, 1, 1, 19723},
      {2024, -1, 1, 19662},  // November of the year before
      // Remainder and division both round toward zero for months below -9.
      {2024, -10, 1, 19387},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.year << "-" << c.month << "-" << c.day);
    EXPECT_EQ(CivilToEpochDays(c.year, c.month, c.day), c.expected);
  }
}

struct Civil {
  std::int32_t year, month, day, hour, minute, second;
};

std::int32_t Seconds(const Civil& t) {
  return CivilToEpochSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second);
}

TEST(CivilToEpochSeconds, CountsSecondsModulo2To32) {
  const struct {
    Civil time;
    std::int32_t expected;
  } cases[] = {
      {{1970, 1, 1, 0, 0, 0}, 0},
      {{2000, 3, 1, 0, 0, 0}, 951868800},
      {{2024, 2, 29, 12, 0, 0}, 1709208000},
      {{1969, 12, 31, 23, 59, 59}, -1},
      {{2038, 1, 19, 3, 14, 7}, I32::max()},
      {{2038, 1, 19, 3, 14, 8}, I32::min()},  // wraps
      {{1901, 12, 13, 20, 45, 52}, I32::min()},
      {{2106, 2, 7, 6, 28, 16}, 0},  // 2^32 seconds after 1970
      {{1900, 1, 1, 0, 0, 0}, 2085978496},
      {{1970, 1, 1, 0, 0, 75}, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.time.year << "-" << c.time.month << "-" << c.time.day);
    EXPECT_EQ(Seconds(c.time), c.expected);
  }
}

TEST(CivilToEpochSeconds, OutOfRangeFieldsCarryOver) {
  const struct {
    const char* name;
    Civil odd;
    Civil plain;
  } cases[] = {
      {"day 0", {2024, 3, 0, 8, 0, 0}, {2024, 2, 29, 8, 0, 0}},
      {"month 13", {2023, 13, 1, 0, 0, 0}, {2024, 1, 1, 0, 0, 0}},
      {"second 75", {2024, 5, 6, 7, 10, 75}, {2024, 5, 6, 7, 11, 15}},
      {"hour 24", {2024, 5, 6, 24, 0, 0}, {2024, 5, 7, 0, 0, 0}},
      {"negative minute", {2024, 5, 6, 7, -1, 0}, {2024, 5, 6, 6, 59, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Seconds(c.odd), Seconds(c.plain));
  }
}

// No argument is validated, so the extremes of every field must run through the 64-bit
// arithmetic and still obey the calendar's own identities.
TEST(CivilToEpoch, ExtremeArgumentsStayDefined) {
  const std::int32_t extremes[] = {I32::min(), I32::min() + 1, -1,        0,
                                   1,          I32::max() - 1, I32::max()};
  for (std::int32_t v : extremes) {
    SCOPED_TRACE(v);
    // The day of the month is added unchanged.
    EXPECT_EQ(CivilToEpochDays(2000, 5, v), CivilToEpochDays(2000, 5, 1) + std::int64_t{v} - 1);
    // Four hundred years are always 146097 days.
    if (v <= I32::max() - 400) {
      EXPECT_EQ(CivilToEpochDays(v + 400, 6, 15) - CivilToEpochDays(v, 6, 15), 146097);
    }
    // Any month runs through without trapping.
    (void)CivilToEpochDays(v, v, v);
    // Seconds are the same sum taken modulo 2^32, here in wrapping unsigned arithmetic.
    const Civil times[] = {{v, 1, 1, 0, 0, 0},    {1970, v, 1, 0, 0, 0}, {1970, 1, v, 0, 0, 0},
                           {1970, 1, 1, v, 0, 0}, {1970, 1, 1, 0, v, 0}, {1970, 1, 1, 0, 0, v},
                           {v, v, v, v, v, v}};
    for (const Civil& t : times) {
      const auto days = static_cast<std::uint32_t>(CivilToEpochDays(t.year, t.month, t.day));
      const std::uint32_t wrapped = days * 86400u + static_cast<std::uint32_t>(t.hour) * 3600u +
                                    static_cast<std::uint32_t>(t.minute) * 60u +
                                    static_cast<std::uint32_t>(t.second);
      EXPECT_EQ(static_cast<std::uint32_t>(Seconds(t)), wrapped);
    }
  }
}

}  // namespace
}  // namespace varlo::age
