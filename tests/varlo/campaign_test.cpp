// The pieces under `scan` and `plot`: coverage with its gaps and overlaps, the times and
// lengths people read, the forms of --from/--to and --channels, and the envelope's columns.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "age/age_header.hpp"
#include "bytes/le_bytes.hpp"
#include "convert/byte_source.hpp"
#include "lib/campaign.hpp"
#include "lib/envelope.hpp"
#include "lib/position_text.hpp"
#include "lib/spectrogram.hpp"
#include "lib/time_model.hpp"
#include "picture.hpp"
#include "plot_command.hpp"
#include "support/age_fixture.hpp"
#include "timeline_plot.hpp"

namespace varlo::cli {
namespace {

constexpr Nanos kSecond = kNanosPerSecond;
constexpr Instant kT0{1714564800, 0};  // 2024-05-01T12:00:00Z

// The moment `seconds` after kT0 (to the nanosecond).
Instant After(double seconds) {
  return AddNanoseconds(kT0, std::llround(seconds * 1e9));
}

// An accepted file of `identifier` from kT0 + start_s, `seconds` long at 1000 samples per
// second (or at the interval given).
ScanEntry File(std::uint16_t identifier, double start_s, double seconds,
               Nanos interval = 1'000'000) {
  ScanEntry e;
  e.path = std::to_string(identifier) + "@" + std::to_string(start_s);
  e.accepted = e.header_read = true;
  e.identifier = identifier;
  e.start = After(start_s);
  e.interval = interval;
  e.sample_rate = 1e9 / static_cast<double>(interval);
  e.channels = 1;
  e.frames = static_cast<std::int64_t>(std::llround(seconds * 1e9)) / interval;
  return e;
}

struct Expected {
  Junction::Kind kind;
  std::size_t before, after;  // entries
  double from_s, to_s;        // after kT0
};

struct CoverageCase {
  const char* what;
  std::vector<ScanEntry> entries;
  std::optional<Nanos> tolerance;
  std::vector<Expected> junctions;  // of the first identifier
};

TEST(Coverage, FindsEveryGapAndOverlapBetweenConsecutiveFiles) {
  using K = Junction::Kind;
  ScanEntry refused = File(1, 5, 10);
  refused.accepted = false;
  const std::vector<CoverageCase> cases = {
      {"back to back", {File(1, 0, 10), File(1, 10, 10)}, {}, {}},
      {"a gap", {File(1, 0, 10), File(1, 12, 10)}, {}, {{K::kGap, 0, 1, 10, 12}}},
      {"an overlap", {File(1, 0, 10), File(1, 7, 10)}, {}, {{K::kOverlap, 0, 1, 7, 10}}},
      {"sorted by start, not by input order",
       {File(1, 30, 5), File(1, 0, 10), File(1, 20, 5)},
       {},
       {{K::kGap, 1, 2, 10, 20}, {K::kGap, 2, 0, 25, 30}}},
      {"a file inside a longer one leaves no gap after it",
       {File(1, 0, 100), File(1, 10, 5), File(1, 50, 60)},
       {},
       {{K::kOverlap, 0, 1, 10, 15}, {K::kOverlap, 0, 2, 50, 100}}},
      {"one sample interval of jitter is no gap", {File(1, 0, 10), File(1, 10.001, 5)}, {}, {}},
      {"two intervals are",
       {File(1, 0, 10), File(1, 10.002, 5)},
       {},
       {{K::kGap, 0, 1, 10, 10.002}}},
      {"one interval early is no overlap", {File(1, 0, 10), File(1, 9.999, 5)}, {}, {}},
      {"the longer interval of the two counts",
       {File(1, 0, 10, 1'000'000), File(1, 10.008, 5, 8'000'000)},
       {},
       {}},
      {"a tolerance as given",
       {File(1, 0, 10), File(1, 10.5, 5), File(1, 16.1, 5)},
       kSecond / 2,
       {{K::kGap, 1, 2, 15.5, 16.1}}},
      {"a zero tolerance reports one interval",
       {File(1, 0, 10), File(1, 10.001, 5)},
       0,
       {{K::kGap, 0, 1, 10, 10.001}}},
      {"refused files and other identifiers take no part",
       {File(1, 0, 10), refused, File(2, 10, 10), File(1, 20, 10)},
       {},
       {{K::kGap, 0, 3, 10, 20}}},
  };
  for (const CoverageCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Coverage> all = ComputeCoverage(c.entries, {c.tolerance});
    ASSERT_FALSE(all.empty());
    const Coverage& first = all.front();
    ASSERT_EQ(first.junctions.size(), c.junctions.size());
    for (std::size_t i = 0; i < c.junctions.size(); ++i) {
      const Junction& got = first.junctions[i];
      const Expected& want = c.junctions[i];
      EXPECT_EQ(got.kind, want.kind) << i;
      EXPECT_EQ(got.before, want.before) << i;
      EXPECT_EQ(got.after, want.after) << i;
      EXPECT_EQ(got.from, After(want.from_s)) << i;
      EXPECT_EQ(got.to, After(want.to_s)) << i;
    }
  }
}

TEST(Coverage, SumsEachIdentifierApart) {
  const std::vector<ScanEntry> entries = {File(7, 0, 10), File(3, 5, 20), File(7, 15, 10),
                                          File(7, 20, 10)};
  const std::vector<Coverage> all = ComputeCoverage(entries, {});
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].identifier, 3);
  EXPECT_EQ(all[1].identifier, 7);
  const Coverage& seven = all[1];
  EXPECT_EQ(seven.files, (std::vector<std::size_t>{0, 2, 3}));
  EXPECT_EQ(seven.first_start, kT0);
  EXPECT_EQ(seven.last_end, After(30));
  EXPECT_EQ(seven.span(), 30 * kSecond);
  EXPECT_EQ(seven.recorded, 30 * kSecond);
  EXPECT_EQ(seven.gaps(), 1);
  EXPECT_EQ(seven.overlaps(), 1);
  EXPECT_EQ(seven.gap_total, 5 * kSecond);
}

// The one grammar of a place that convert and plot share, as plot places it.
TEST(Positions, TakeTheThreeForms) {
  struct Case {
    const char* text;
    std::optional<Instant> at;  // resolved at kT0 with 4 ms frames; nullopt: refused
  };
  const std::vector<Case> cases = {
      {"2024-05-01T12:00:05Z", After(5)},
      {"2024-05-01T12:00:05.25Z", After(5.25)},
      {"2024-05-01 12:00:05.000128", After(5.000128)},
      {"12.5", After(12.5)},
      {"12s", After(12)},
      {".5s", After(0.5)},
      {"0", kT0},
      {"1000", After(4)},  // a frame number
      {"", std::nullopt},
      {"-3", std::nullopt},
      {"1e3", std::nullopt},
      {"inf", std::nullopt},
      {"12ms", std::nullopt},
      {"2024-05-01T12:00:05.1234567Z", Instant{kT0.seconds + 5, 123'456'700}},
      {"2024-05-01T12:00:05.1234567891Z", std::nullopt},
      {"2024-02-30T00:00:00Z", std::nullopt},
      {"99999999999999999999", std::nullopt},
      // Frames far past any end are placed exactly; nothing wraps.
      {"9223372036854775807",
       Instant{kT0.seconds + 9223372036854775807 / 250, 9223372036854775807 % 250 * 4'000'000}},
      {"9999-12-31T23:59:59Z", Instant{253402300799, 0}},
      {"0000-01-01T00:00:00Z", Instant{-62167219200, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    const std::optional<Position> p = ParsePosition(c.text, error);
    ASSERT_EQ(p.has_value(), c.at.has_value());
    if (p) {
      EXPECT_EQ(ResolvePosition(*p, kT0, 4'000'000), *c.at);
    }
  }
}

// However many identifiers (up to every one a header can hold), the timeline's page stays
// within the largest picture, its rows from 36 pixels down to 8, and the labels apart.
TEST(TimelineLayout, KeepsThePageWithinTheLargestPicture) {
  struct Case {
    std::size_t identifiers;
    std::size_t rows;
    int row_height;
  };
  const std::vector<Case> cases = {
      {0, 0, 36},     {1, 1, 36},      {100, 100, 36},  {907, 907, 36},
      {908, 908, 35}, {4083, 4083, 8}, {4084, 4083, 8}, {65536, 4083, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifiers);
    const TimelineLayout layout = LayOutTimeline(c.identifiers);
    EXPECT_EQ(layout.rows, c.rows);
    EXPECT_EQ(layout.row_height, c.row_height);
    EXPECT_LE(layout.height, kMaxPictureSide);
    EXPECT_GE(layout.row_height * layout.label_every, 16);
    EXPECT_LT(layout.row_height * (layout.label_every - 1), 16);
  }
}

TEST(ChannelLists, TakeNumbersAndRangesForPlot) {
  using List = std::vector<int>;
  std::string error;
  EXPECT_EQ(ParsePlotChannels("1", error), List{1});
  EXPECT_EQ(ParsePlotChannels("3,1-2", error), (List{3, 1, 2}));
  EXPECT_EQ(ParsePlotChannels("2-4,3,16", error), (List{2, 3, 4, 16}));
  for (const char* bad :
       {"", "0", "17", "1,", ",1", "3-1", "1-", "a", "1,,2", "1-2-3", "ch101", "1-17"}) {
    EXPECT_FALSE(ParsePlotChannels(bad, error)) << bad;
  }
}

// Every frame falls in exactly one column, columns never go backwards, and a column's first
// frame is the first whose time has reached it: for rates that do and do not divide the
// column width, and a recording that starts before the window.
TEST(ColumnMap, PlacesEveryFrameInItsColumn) {
  struct Case {
    Instant start;
    Nanos interval;
    TimeWindow window;
  };
  const std::vector<Case> cases = {
      {kT0, 1'000'000, {kT0, After(1), 700}},
      {kT0, 128'000, {After(3e-6), After(0.100003), 997}},
      {After(-1), 8'000'000, {kT0, After(30), 1200}},
      {kT0, 250'000, {kT0, After(0.001), 1200}},  // more columns than frames
      // A window of centuries, longer than 64 bits of nanoseconds count.
      {Instant{-2208988800, 0}, 8'000'000, {Instant{-2208988800, 0}, Instant{10413792000, 0}, 997}},
  };
  for (const Case& c : cases) {
    const ColumnMap map(c.window, c.start, c.interval);
    // Times relative to the window's start, in long double: exact for these windows.
    const long double span =
        static_cast<long double>(c.window.to.seconds - c.window.from.seconds) * 1e9L +
        static_cast<long double>(c.window.to.nanoseconds - c.window.from.nanoseconds);
    const long double offset =
        static_cast<long double>(c.start.seconds - c.window.from.seconds) * 1e9L +
        static_cast<long double>(c.start.nanoseconds - c.window.from.nanoseconds);
    for (std::int64_t column = 0; column <= c.window.columns; ++column) {
      const std::int64_t frame = map.FirstFrame(column);
      const long double t = offset + static_cast<long double>(frame) * c.interval;
      const long double edge = static_cast<long double>(column) * span / c.window.columns;
      EXPECT_GE(t, edge - 1e-3L) << column;
      EXPECT_LT(t - c.interval, edge) << column;
      if (column < c.window.columns) {
        EXPECT_GE(map.ColumnOf(frame), column);
      }
      EXPECT_LT(map.ColumnOf(frame - 1), column);
    }
  }
}

TEST(Envelope, FoldsLikeAPlainLoopForEveryChannelCount) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-5, 5);
  for (std::size_t k = 1; k <= 16; ++k) {
    for (const std::size_t frames : {0u, 1u, 7u, 8u, 65u, 1000u}) {
      std::vector<float> values(frames * k);
      for (float& v : values) v = value(random);
      if (!values.empty()) values[values.size() / 2] = std::numeric_limits<float>::quiet_NaN();
      if (values.size() > 3) values[0] = std::numeric_limits<float>::quiet_NaN();
      std::vector<float> low(k, 100), high(k, -100), want_low(low), want_high(high);
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::isnan(values[i])) continue;
        want_low[i % k] = std::min(want_low[i % k], values[i]);
        want_high[i % k] = std::max(want_high[i % k], values[i]);
      }
      FoldFrames(values.data(), frames, k, low.data(), high.data());
      EXPECT_EQ(low, want_low) << k << " channels, " << frames << " frames";
      EXPECT_EQ(high, want_high) << k << " channels, " << frames << " frames";
    }
  }
}

// Every path this processor runs folds like the scalar one, for every channel count, every
// length from none to past twice the point where FoldFrames takes the vectors (so that each
// path meets whole rows, a remainder of every size and the scalar tail), from an empty column
// and from one with samples, over values at the edges: NaNs (no sample), infinities (samples
// like any other), zeros of both signs, the largest and the tiniest floats, and a channel of
// nothing but NaNs. Zeros compare equal whatever their sign: which of +0 and -0 a column keeps
// depends on the order the lanes are folded in, and a picture shows both alike.
TEST(Envelope, EveryPathFoldsLikeTheScalarOne) {
  using F = std::numeric_limits<float>;
  constexpr std::size_t kVectorsFrom = 4 * 16;  // frames: four rows of the widest path
  const std::vector<float> edges = {
      F::quiet_NaN(), -F::quiet_NaN(), F::infinity(), -F::infinity(),  0.0f,
      -0.0f,          F::max(),        F::lowest(),   F::denorm_min(), -F::min()};
  struct Fill {
    const char* name;
    float (*value)(std::size_t i, std::size_t k, std::mt19937& random, const std::vector<float>&);
  };
  const Fill fills[] = {
      {"random with edges",
       [](std::size_t i, std::size_t, std::mt19937& random, const std::vector<float>& e) {
         return i % 3 == 1 ? e[(i / 3) % e.size()]
                           : std::uniform_real_distribution<float>(-5, 5)(random);
       }},
      {"edges only", [](std::size_t i, std::size_t k, std::mt19937&,
                        const std::vector<float>& e) { return e[(i / k + i) % e.size()]; }},
      {"zeros of both signs among positives",
       [](std::size_t, std::size_t, std::mt19937& random, const std::vector<float>&) {
         const unsigned pick = random() % 4;
         return pick == 0 ? 0.0f : pick == 1 ? -0.0f : static_cast<float>(pick);
       }},
      {"channel 1 all NaN",
       [](std::size_t i, std::size_t k, std::mt19937& random, const std::vector<float>&) {
         return i % k == 0 ? F::quiet_NaN() : std::uniform_real_distribution<float>(-5, 5)(random);
       }},
  };
  struct Start {
    const char* name;
    float low, high;
  };
  const Start starts[] = {{"an empty column", F::infinity(), -F::infinity()},
                          {"a column with samples", -1.5f, 2.5f}};
  const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };

  const std::vector<FoldPath> paths = AvailableFoldPaths();
  ASSERT_EQ(paths.front(), FoldPath::kScalar);
  std::mt19937 random(11);
  for (const Fill& fill : fills) {
    for (const Start& start : starts) {
      for (std::size_t k = 1; k <= age::kMaxChannels; ++k) {
        for (std::size_t frames = 0; frames <= 2 * kVectorsFrom + 3; ++frames) {
          std::vector<float> values(frames * k);
          for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = fill.value(i, k, random, edges);
          std::vector<float> want_low(k, start.low), want_high(k, start.high);
          FoldFramesWith(FoldPath::kScalar, values.data(), frames, k, want_low.data(),
                         want_high.data());
          const auto check = [&](const std::string& path, const std::vector<float>& low,
                                 const std::vector<float>& high) {
            for (std::size_t j = 0; j < k; ++j) {
              ASSERT_TRUE(same(low[j], want_low[j]) && same(high[j], want_high[j]))
                  << path << ", " << fill.name << ", from " << start.name << ", " << k
                  << " channels, " << frames << " frames: channel " << j + 1 << " has " << low[j]
                  << ".." << high[j] << ", the scalar path " << want_low[j] << ".." << want_high[j];
            }
          };
          for (const FoldPath path : paths) {
            std::vector<float> low(k, start.low), high(k, start.high);
            FoldFramesWith(path, values.data(), frames, k, low.data(), high.data());
            check(FoldPathName(path), low, high);
          }
          std::vector<float> low(k, start.low), high(k, start.high);
          FoldFrames(values.data(), frames, k, low.data(), high.data());
          check("FoldFrames", low, high);
        }
      }
    }
  }
}

// The words of a file folded by every path, scaled on the way, give the lows and highs of
// the values the reader hands out for them: for every channel count, lengths from none to
// past twice four rows of the widest path, from an empty column and from one with samples.
// The factor sets take each path's two ways to scale (prescaled and exact), a factor that
// turns one sign into NaNs (no sample) and infinities, and one channel scaled to nothing
// but zeros of either sign. The words carry any upper byte, which every path ignores.
TEST(Envelope, EveryPathFoldsWordsAsTheReaderScalesThem) {
  using F = std::numeric_limits<float>;
  constexpr std::size_t kVectorsFrom = 4 * 16;
  struct FactorSet {
    const char* name;
    bool prescaled;
    float (*pos)(std::size_t c);
    float (*neg)(std::size_t c);
  };
  const FactorSet sets[] = {
      {"calibrated", true, [](std::size_t c) { return 1.0e-6f * static_cast<float>(c + 1); },
       [](std::size_t c) { return 1.1e-6f * static_cast<float>(c + 1); }},
      {"opposite signs", false, [](std::size_t c) { return 2.0f + static_cast<float>(c); },
       [](std::size_t c) { return -0.5f * static_cast<float>(c + 1); }},
      {"NaN, infinity and zero", false,
       [](std::size_t c) {
         return c % 3 == 0 ? F::quiet_NaN() : c % 3 == 1 ? F::infinity() : 0.0f;
       },
       [](std::size_t c) { return c % 2 == 0 ? -0.0f : 3.0f; }},
  };
  const std::uint32_t edges[] = {0x00000000u, 0xFF000000u, 0x00000001u, 0xFFFFFFFFu,
                                 0x00800000u, 0x007FFFFFu, 0xAB800001u, 0x5A7FFFFEu};
  const std::vector<convert::KernelPath> kernels = convert::AvailableKernelPaths();
  std::mt19937 random(23);
  for (const FactorSet& set : sets) {
    for (std::size_t k = 1; k <= age::kMaxChannels; ++k) {
      std::vector<float> pos(k), neg(k);
      for (std::size_t c = 0; c < k; ++c) pos[c] = set.pos(c), neg[c] = set.neg(c);
      const convert::FactorPattern factors = convert::MakeFactorPattern(pos, neg);
      ASSERT_EQ(factors.prescaled, set.prescaled) << set.name << ", " << k << " channels";
      for (std::size_t frames = 0; frames <= 2 * kVectorsFrom + 3; ++frames) {
        std::vector<std::uint8_t> words(4 * frames * k);
        for (std::size_t i = 0; i < frames * k; ++i) {
          store_u32_le(&words[4 * i], i % 5 == 2 ? edges[(i / 5) % std::size(edges)]
                                                 : static_cast<std::uint32_t>(random()));
        }
        // The reader's values, folded one at a time.
        std::vector<float> values(frames * k);
        convert::ConvertWordsWith(kernels.front(), words.data(),
                                  reinterpret_cast<std::uint8_t*>(values.data()), frames * k,
                                  factors);
        for (const float start : {F::infinity(), 0.25f}) {
          std::vector<float> want_low(k, start), want_high(k, -start);
          FoldFramesWith(FoldPath::kScalar, values.data(), frames, k, want_low.data(),
                         want_high.data());
          const auto check = [&](const std::string& path, const std::vector<float>& low,
                                 const std::vector<float>& high) {
            for (std::size_t j = 0; j < k; ++j) {
              ASSERT_TRUE(low[j] == want_low[j] && high[j] == want_high[j])
                  << path << ", " << set.name << ", from " << start << ", " << k << " channels, "
                  << frames << " frames: channel " << j + 1 << " has " << low[j] << ".." << high[j]
                  << ", the values " << want_low[j] << ".." << want_high[j];
            }
          };
          for (const FoldPath path : AvailableFoldPaths()) {
            std::vector<float> low(k, start), high(k, -start);
            FoldWordsWith(path, words.data(), frames, k, factors, low.data(), high.data());
            check(FoldPathName(path), low, high);
          }
          std::vector<float> low(k, start), high(k, -start);
          FoldWords(words.data(), frames, k, factors, low.data(), high.data());
          check("FoldWords", low, high);
        }
      }
    }
  }
}

TEST(Envelope, WordsFoldNothingWithAPatternMadeForOtherChannels) {
  const std::vector<float> three(3, 1.0f);
  const convert::FactorPattern factors = convert::MakeFactorPattern(three, three);
  const std::vector<std::uint8_t> words(4 * 4 * 100, 0x01);
  for (const FoldPath path : AvailableFoldPaths()) {
    std::vector<float> low(4, 7.0f), high(4, -7.0f);
    FoldWordsWith(path, words.data(), 100, 4, factors, low.data(), high.data());
    EXPECT_EQ(low, std::vector<float>(4, 7.0f)) << FoldPathName(path);
    EXPECT_EQ(high, std::vector<float>(4, -7.0f)) << FoldPathName(path);
  }
}

// A tap that wants the values, so that the file is folded from them.
class IgnoringTap final : public SampleTap {
 public:
  void Take(std::int64_t, std::span<const float>, std::size_t) override {}
};

// FoldFile over an integer file gives, column by column, the lows and highs of the values
// Read gives for the channels drawn, whether it folds the words (nothing else wants the
// values) or the values (a tap wants them too), for every channel and a selection, over
// columns of a few frames and of many, factors of both kinds and a channel of NaNs.
TEST(Envelope, AFileFoldsToTheLowsAndHighsOfItsValuesEitherWay) {
  using F = std::numeric_limits<float>;
  struct Case {
    const char* name;
    int nch;
    std::size_t frames;
    int columns;
    std::vector<int> channels;
  };
  const Case cases[] = {
      {"16 channels, long columns", 16, 5000, 7, {}},
      {"16 channels, a column every few frames", 16, 700, 300, {}},
      {"3 of 5 channels out of order", 5, 3001, 11, {4, 1, 5}},
      {"1 channel", 1, 4099, 3, {1}},
  };
  for (const Case& c : cases) {
    age::HeaderSpec spec;
    spec.channel_count = static_cast<std::int8_t>(c.nch);
    spec.interval_code = 2;
    for (std::size_t ch = 0; ch < static_cast<std::size_t>(c.nch); ++ch) {
      spec.channels[ch].pos_scale = ch == 2 ? F::quiet_NaN() : 1.0e-3f * static_cast<float>(ch + 1);
      spec.channels[ch].neg_scale = ch % 2 == 0 ? 2.0e-3f : -4.0f;
    }
    const std::vector<std::uint32_t> words =
        testing::PatternWords(static_cast<std::size_t>(c.nch), c.frames, 5);
    const std::vector<std::uint8_t> image = testing::AgeImage(spec, words);
    std::vector<int> channels = c.channels;
    for (int ch = 1; c.channels.empty() && ch <= c.nch; ++ch) channels.push_back(ch);
    const std::size_t k = channels.size();

    AgeFile reference = AgeFile::Inspect(std::make_unique<convert::MemorySource>(image));
    ASSERT_TRUE(reference.ok()) << c.name << ": " << reference.reason();
    const std::optional<Nanos> period = FramePeriod(reference.interval_code());
    ASSERT_TRUE(period);
    const Instant start{reference.start_seconds(), 0};
    const TimeWindow window{start, AddNanoseconds(start, static_cast<Nanos>(c.frames) * *period),
                            c.columns};
    std::vector<float> values(c.frames * k);
    ASSERT_TRUE(
        reference.Read(0, static_cast<std::int64_t>(c.frames), channels, values).complete());
    const ColumnMap map(window, start, *period);
    std::vector<Envelope> want(k, Envelope(c.columns));
    for (std::size_t f = 0; f < c.frames; ++f) {
      const auto column = static_cast<std::size_t>(map.ColumnOf(static_cast<std::int64_t>(f)));
      for (std::size_t j = 0; j < k; ++j) {
        const float v = values[f * k + j];
        if (std::isnan(v)) continue;
        want[j].low[column] = std::min(want[j].low[column], v);
        want[j].high[column] = std::max(want[j].high[column], v);
      }
    }
    IgnoringTap tap;
    for (SampleTap* with : {static_cast<SampleTap*>(nullptr), static_cast<SampleTap*>(&tap)}) {
      AgeFile file = AgeFile::Inspect(std::make_unique<convert::MemorySource>(image));
      std::vector<Envelope> got(k, Envelope(c.columns));
      std::vector<Envelope*> pointers;
      for (Envelope& e : got) pointers.push_back(&e);
      ASSERT_TRUE(FoldFile(file, channels, window, pointers, with).complete()) << c.name;
      for (std::size_t j = 0; j < k; ++j) {
        EXPECT_EQ(got[j].low, want[j].low)
            << c.name << (with ? ", values" : ", words") << ", channel " << channels[j];
        EXPECT_EQ(got[j].high, want[j].high)
            << c.name << (with ? ", values" : ", words") << ", channel " << channels[j];
      }
    }
  }
}

// A sine of 125 Hz at 1000 samples per second is bin 32 of a 256-point transform: every
// column the recording reaches shows its peak there, fed in pieces of any size, those
// within half a stretch of its ends too, and a column past the recording stays empty.
TEST(Spectrogram, PutsASineInItsBinInEveryColumn) {
  const TimeWindow window{kT0, After(4), 40};
  Spectrogram spectrogram(window, 1'000'000, 256);
  spectrogram.BeginFile(kT0);
  std::vector<float> samples(3000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(
        0.5 + std::sin(2 * 3.14159265358979 * 125 * static_cast<double>(i) / 1000.0));
  }
  for (std::size_t at = 0; at < samples.size(); at += 777) {
    const std::size_t n = std::min<std::size_t>(777, samples.size() - at);
    spectrogram.Take(static_cast<std::int64_t>(at), std::span(samples).subspan(at, n), 1);
  }
  const std::vector<double> db = spectrogram.Decibels();
  const auto bins = static_cast<std::size_t>(spectrogram.bins());
  int with_stretches = 0;
  for (std::size_t c = 0; c < 40; ++c) {
    const double* column = db.data() + c * bins;
    if (c >= 30) {  // past the 3 s recorded
      EXPECT_TRUE(std::isnan(column[0])) << c;
      continue;
    }
    ASSERT_FALSE(std::isnan(column[0])) << c;
    EXPECT_EQ(std::max_element(column, column + bins) - column, 32) << c;
    ++with_stretches;
  }
  EXPECT_EQ(with_stretches, 30);
}

// The spectrogram's level is a density in dB relative to 1 (unit of the values)² per Hz, the
// same for any window or transform size: a sine of amplitude 1 in the middle of bin 32 of a
// 256-point Hann-windowed transform at 1000 samples per second has the density
// A² × N / (3 × rate) there, -10.7 dB.
TEST(Spectrogram, StatesPowerAsDensityAgainstOneUnitSquaredPerHertz) {
  const TimeWindow window{kT0, After(2), 10};
  Spectrogram spectrogram(window, 1'000'000, 256);
  spectrogram.BeginFile(kT0);
  std::vector<float> samples(2000);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] =
        static_cast<float>(std::cos(2 * std::numbers::pi * 125 * static_cast<double>(i) / 1000.0));
  }
  spectrogram.Take(0, samples, 1);
  const std::vector<double> db = spectrogram.Decibels();
  const auto bins = static_cast<std::size_t>(spectrogram.bins());
  for (std::size_t c = 0; c < 10; ++c) {
    SCOPED_TRACE(c);
    EXPECT_NEAR(db[c * bins + 32], 10 * std::log10(256.0 / 3000.0), 0.01);
  }
}

// The frames of one frame-numbered signal, 1000 samples per second from kT0 + start_s, as
// an AGE file of float samples.
std::vector<std::uint8_t> SignalFile(int start_s, int first_frame, int frames) {
  age::HeaderSpec spec;
  spec.interval_code = 1;
  spec.channel_count = 1;
  spec.sample_format = age::kFloatSampleFormat;
  spec.year = 2024, spec.month = 5, spec.day = 1, spec.hour = 12;
  spec.second = static_cast<std::int16_t>(start_s);
  std::vector<std::uint32_t> words;
  for (int f = first_frame; f < first_frame + frames; ++f) {
    // A sweep and a little of a second tone, so that every column differs.
    const double t = f / 1000.0;
    words.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(
        std::sin(2 * std::numbers::pi * (50 + 10 * t) * t) + 0.1 * std::sin(f * 0.7))));
  }
  return testing::AgeImage(spec, words);
}

// The spectrogram the plot draws of these files in the window: read in the order of their
// starts, each file's frames and half a transform around the window.
std::vector<double> SpectrogramOf(const std::vector<std::string>& paths, const TimeWindow& window) {
  Spectrogram spectrogram(window, 1'000'000, 256);
  for (const std::string& path : paths) {
    AgeFile file = AgeFile::Open(path);
    EXPECT_TRUE(file.ok()) << path;
    Envelope envelope(window.columns);
    Envelope* envelopes[] = {&envelope};
    const int channels[] = {1};
    spectrogram.BeginFile(Instant{file.start_seconds(), 0});
    EXPECT_TRUE(
        FoldFile(file, channels, window, envelopes, &spectrogram, spectrogram.margin_frames())
            .complete());
  }
  return spectrogram.Decibels();
}

// The analysis runs across files that follow each other: a signal split over three files
// has the spectrogram of the same signal in one, for windows that start and end inside
// the files, and every column of the window has power.
TEST(Spectrogram, IsTheSameForOneSignalInOneFileOrSplitOverThree) {
  testing::TempDir dir;
  const std::string whole = dir.Write("whole.dat", SignalFile(0, 0, 12000));
  const std::vector<std::string> parts = {dir.Write("a.dat", SignalFile(0, 0, 4000)),
                                          dir.Write("b.dat", SignalFile(4, 4000, 4000)),
                                          dir.Write("c.dat", SignalFile(8, 8000, 4000))};
  for (const TimeWindow& window :
       {TimeWindow{kT0, After(12), 300}, TimeWindow{After(1.5), After(10.25), 640}}) {
    SCOPED_TRACE(window.columns);
    const std::vector<double> one = SpectrogramOf({whole}, window);
    const std::vector<double> three = SpectrogramOf(parts, window);
    ASSERT_EQ(one.size(), three.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
      ASSERT_FALSE(std::isnan(one[i])) << "cell " << i << " has no power";
      ASSERT_NEAR(one[i], three[i], 1e-9) << "cell " << i;
    }
  }
}

// A tap that only watches: with it the file is read by one reader, front to back.
class Watcher final : public SampleTap {
 public:
  void Take(std::int64_t, std::span<const float>, std::size_t) override {}
};

// A file large enough to be read by several readers at once folds into the envelopes one
// reader folds, for windows that cut its parts anywhere.
TEST(Envelope, SeveralReadersFoldAsOneDoes) {
  testing::TempDir dir;
  age::HeaderSpec spec;
  spec.interval_code = 1;
  spec.channel_count = 16;
  spec.year = 2024, spec.month = 5, spec.day = 1, spec.hour = 12;
  constexpr std::size_t kFrames = 80000;  // 1.28 million values
  const std::string path =
      dir.Write("big.dat", testing::AgeImage(spec, testing::PatternWords(16, kFrames)));
  const std::vector<int> channels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (const TimeWindow& window :
       {TimeWindow{kT0, After(80), 997}, TimeWindow{After(3.3), After(71.7), 64}}) {
    SCOPED_TRACE(window.columns);
    const auto fold = [&](SampleTap* tap) {
      AgeFile file = AgeFile::Open(path);
      std::vector<Envelope> envelopes(channels.size(), Envelope(window.columns));
      std::vector<Envelope*> into;
      for (Envelope& e : envelopes) into.push_back(&e);
      EXPECT_TRUE(FoldFile(file, channels, window, into, tap).complete());
      return envelopes;
    };
    Watcher watcher;
    const std::vector<Envelope> one = fold(&watcher), several = fold(nullptr);
    for (std::size_t j = 0; j < channels.size(); ++j) {
      EXPECT_EQ(one[j].low, several[j].low) << "channel " << j + 1;
      EXPECT_EQ(one[j].high, several[j].high) << "channel " << j + 1;
    }
  }
}

}  // namespace
}  // namespace varlo::cli
