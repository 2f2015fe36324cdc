// The one model of time under every front-end: moments of any year a header can name, the
// ISO form people type and read, the frames' times and the lengths shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "lib/synth.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {
namespace {

constexpr Instant kT0{1714564800, 0};  // 2024-05-01T12:00:00Z

TEST(TimeModel, ParsesTheIsoFormOnly) {
  struct Case {
    const char* text;
    std::optional<Instant> at;
  };
  const Case cases[] = {
      {"2024-05-01T12:00:00Z", kT0},
      {"2024-05-01T12:00:00", kT0},
      {"2024-05-01 12:00:00z", kT0},
      {"2024-05-01t12:00:00.5Z", Instant{kT0.seconds, 500'000'000}},
      {"2024-05-01T12:00:00.000128Z", Instant{kT0.seconds, 128'000}},
      {"2024-05-01T12:00:00.123456789Z", Instant{kT0.seconds, 123'456'789}},
      {"1969-12-31T23:59:59.999999999Z", Instant{-1, 999'999'999}},
      {"0000-01-01T00:00:00Z", Instant{-62167219200, 0}},
      {"9999-12-31T23:59:59Z", Instant{253402300799, 0}},
      {"2024-02-29T00:00:00Z", Instant{1709164800, 0}},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-05-01T12:00:00.1234567891Z", std::nullopt},
      {"2024-05-01T12:00:00.Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T12:60:00Z", std::nullopt},
      {"2024-5-01T12:00:00Z", std::nullopt},
      {"2024-05-01X12:00:00Z", std::nullopt},
      {"2024-05-01T12:00:00+01:00", std::nullopt},
      {"2024-05-01T12:00:00ZZ", std::nullopt},
      {"-2024-05-01T12:00:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseIsoInstant(c.text), c.at);
  }
}

TEST(TimeModel, FormatsAnyYearWithTheDecimalsAsked) {
  struct Case {
    Instant at;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {kT0, 0, "2024-05-01T12:00:00Z"},
      {kT0, 3, "2024-05-01T12:00:00.000Z"},
      {Instant{kT0.seconds, 128'000}, 6, "2024-05-01T12:00:00.000128Z"},
      {Instant{kT0.seconds, 250'000}, 5, "2024-05-01T12:00:00.00025Z"},
      {Instant{-1, 999'999'999}, 9, "1969-12-31T23:59:59.999999999Z"},
      {Instant{-1, 999'999'999}, 6, "1969-12-31T23:59:59.999999Z"},  // cut, never rounded up
      {Instant{-62167219200, 0}, 0, "0000-01-01T00:00:00Z"},
      {Instant{253402300799, 1}, 9, "9999-12-31T23:59:59.000000001Z"},
      {Instant{10413792000, 0}, 3, "2300-01-01T00:00:00.000Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatIsoInstant(c.at, c.decimals), c.text);
    // What is shown with every decimal reads back as the same moment.
    EXPECT_EQ(ParseIsoInstant(FormatIsoInstant(c.at, 9)), c.at) << c.text;
  }
}

// Each interval code of the recorder: its period, the decimals its frame times need, and
// every frame's time exact, however far into a recording.
TEST(TimeModel, GivesEveryRateItsPeriodAndDecimals) {
  struct Case {
    int code;
    Nanos period;
    int decimals;
    int listing;
  };
  const Case cases[] = {
      {-2, 128'000, 6, 6},  {-1, 250'000, 5, 5},  {0, 500'000, 4, 4},   {1, 1'000'000, 3, 3},
      {2, 2'000'000, 3, 3}, {3, 4'000'000, 3, 3}, {4, 8'000'000, 3, 3}, {5, 250'000, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(FramePeriod(c.code), c.period);
    EXPECT_EQ(DecimalsForPeriod(c.period), c.decimals);
    EXPECT_EQ(ListingDecimals(c.period), c.listing);
    for (const std::int64_t frame :
         {std::int64_t{0}, std::int64_t{1}, std::int64_t{23437}, std::int64_t{1} << 40,
          std::numeric_limits<std::int64_t>::max()}) {
      const Instant at = FrameTime(kT0, frame, c.period);
      // The exact time in whole nanoseconds, in 128 bits.
      __extension__ const __int128 want = static_cast<__int128>(frame) * c.period;
      EXPECT_EQ(at.seconds, kT0.seconds + static_cast<std::int64_t>(want / kNanosPerSecond));
      EXPECT_EQ(at.nanoseconds, static_cast<std::int64_t>(want % kNanosPerSecond));
      // Every frame's time shows exactly with the decimals of the rate (four-digit years).
      if (at.seconds <= 253402300799) {
        EXPECT_EQ(ParseIsoInstant(FormatIsoInstant(at, c.decimals)), at) << frame;
      }
    }
  }
  EXPECT_EQ(FramePeriod(-3), std::nullopt);
  EXPECT_EQ(FramePeriod(6), std::nullopt);
}

TEST(TimeModel, MeasuresLengthsOfAnySize) {
  EXPECT_EQ(ClockDuration(0), "0:00:00.000");
  EXPECT_EQ(ClockDuration(3'723'456'789'000), "1:02:03.457");
  EXPECT_EQ(ClockDuration(Nanos{93'600} * kNanosPerSecond), "26:00:00.000");
  EXPECT_EQ(ClockDuration(-1'500'000), "-0:00:00.002");
  EXPECT_EQ(ClockDuration(std::numeric_limits<Nanos>::min()), "-2562047:47:16.855");
  // From 1900 to 2300: more than 64 bits of nanoseconds, shown and counted exactly.
  const Instant from{-2208988800, 0}, to{10413792000, 0};
  EXPECT_EQ(ClockDuration(Between(from, to)), "3506328:00:00.000");
  EXPECT_EQ(ClockDuration(Between(to, from)), "-3506328:00:00.000");
  EXPECT_EQ(Seconds(Between(from, to)), 12622780800.0);
  EXPECT_EQ(NanosecondsBetween(from, to), std::nullopt);
  EXPECT_EQ(NanosecondsBetween(kT0, Instant{kT0.seconds - 1, 999'999'999}), -1);
  EXPECT_EQ(AddNanoseconds(Instant{0, 0}, -1), (Instant{-1, 999'999'999}));
  EXPECT_EQ(EpochNanoseconds(Instant{9223372036, 854'775'807}), std::numeric_limits<Nanos>::max());
  EXPECT_EQ(EpochNanoseconds(Instant{9223372036, 854'775'808}), std::nullopt);
  EXPECT_EQ(FramesLength(std::int64_t{1} << 40, 8'000'000), Nanos{8'796'093'022'208'000'000});
  EXPECT_EQ(FramesLength(std::int64_t{1} << 41, 8'000'000), std::nullopt);
}

// Seconds as JSON and pictures take them: the double nearest to the exact value, also
// where the count of nanoseconds is beyond a double's integers.
TEST(TimeModel, GivesTheNearestDoubleOfSeconds) {
  const struct {
    Instant at;
    const char* exact;
  } cases[] = {
      {Instant{kT0.seconds, 128'000}, "1714564800.000128"},
      {Instant{kT0.seconds, 1}, "1714564800.000000001"},
      {Instant{-1, 999'999'872}, "-0.000000128"},
      {Instant{-2208988800, 500'000'000}, "-2208988799.5"},
      {Instant{253402300799, 999'999'999}, "253402300799.999999999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecondsSinceEpoch(c.at), std::strtod(c.exact, nullptr)) << c.exact;
  }
  EXPECT_EQ(Seconds(128'000), 0.000128);
  EXPECT_EQ(Seconds(std::numeric_limits<Nanos>::max()), 9223372036.854775807);
}

TEST(TimeModel, GivesTheCalendarFieldsOfAnySecond) {
  for (const char* text :
       {"0000-01-01T00:00:00Z", "1899-12-31T23:59:59Z", "1969-12-31T23:59:59Z",
        "1970-01-01T00:00:00Z", "2024-02-29T13:14:15Z", "9999-12-31T23:59:59Z"}) {
    const CivilTime civil = CivilOf(ParseIsoInstant(text)->seconds);
    char back[32];
    std::snprintf(back, sizeof back, "%04d-%02d-%02dT%02d:%02d:%02dZ", civil.year, civil.month,
                  civil.day, civil.hour, civil.minute, civil.second);
    EXPECT_STREQ(back, text);
  }
}

// A synthetic file's start is what a header stores: whole seconds, from the first year a
// header names as itself.
TEST(TimeModel, TakesASynthStartAsAHeaderStoresIt) {
  const struct {
    const char* text;
    bool taken;
  } cases[] = {
      {"1900-01-01T00:00:00Z", true}, {"1899-12-31T23:59:59Z", false},
      {"9999-12-31T23:59:59Z", true}, {"2024-05-01T12:00:00.5Z", false},
      {"2024-05-01T12:00:00", true},  {"yesterday", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(ParseSynthStart(c.text, error).has_value(), c.taken) << c.text;
    EXPECT_EQ(error.empty(), c.taken) << c.text;
  }
}

}  // namespace
}  // namespace varlo::lib
