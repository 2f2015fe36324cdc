// The min/max pyramid answers every window exactly as the plot's pass over the file does:
// recordings whose lengths end inside blocks and levels, NaNs, infinities and channels of
// nothing but NaNs, windows at every scale from a column per frame to the whole file in one
// column, windows reaching past either end, any choice and order of channels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "lib/envelope.hpp"
#include "lib/pyramid.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

using lib::Envelope;
using lib::Instant;
using lib::Pyramid;
using lib::TimeWindow;

constexpr std::int64_t kStart = 1704067200;  // 2024-01-01T00:00:00Z, the fixture's default
constexpr lib::Nanos kMs = 1'000'000;        // interval code 1: 1000 samples per second

struct Recording {
  const char* what;
  int channels;
  std::int64_t frames;
  bool float_samples;
};

// Samples that wander, with NaNs, infinities and zeros of both signs in float files, and
// the last channel of a float file nothing but NaNs.
std::vector<std::uint8_t> Image(const Recording& r) {
  age::HeaderSpec spec;
  spec.channel_count = static_cast<std::int8_t>(r.channels);
  spec.sample_format = r.float_samples ? age::kFloatSampleFormat : 0;
  std::mt19937 random(static_cast<unsigned>(r.frames));
  std::vector<std::uint32_t> words;
  using F = std::numeric_limits<float>;
  for (std::int64_t f = 0; f < r.frames; ++f) {
    for (int c = 0; c < r.channels; ++c) {
      const auto pick = random() % 1000;
      if (!r.float_samples) {
        words.push_back(random() & 0xFFFFFFu);
        continue;
      }
      float value = std::uniform_real_distribution<float>(-100, 100)(random);
      if (pick == 0) value = F::quiet_NaN();
      if (pick == 1) value = F::infinity();
      if (pick == 2) value = -F::infinity();
      if (pick == 3) value = -0.0f;
      if (r.channels > 1 && c == r.channels - 1) value = F::quiet_NaN();
      words.push_back(std::bit_cast<std::uint32_t>(value));
    }
  }
  return AgeImage(spec, words);
}

Instant At(lib::Nanos after_start) {
  return lib::AddNanoseconds(Instant{kStart, 0}, after_start);
}

void ExpectSameEnvelopes(const std::vector<Envelope>& got, const std::vector<Envelope>& want,
                         const std::string& what) {
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Zeros compare equal whatever their sign: which one a column keeps depends on the order
    // the values are folded in (see the fold's own tests).
    for (std::size_t c = 0; c < want[i].low.size(); ++c) {
      ASSERT_TRUE(got[i].low[c] == want[i].low[c] && got[i].high[c] == want[i].high[c])
          << what << ": channel " << i << ", column " << c << ": the pyramid says " << got[i].low[c]
          << ".." << got[i].high[c] << ", the file " << want[i].low[c] << ".." << want[i].high[c];
    }
  }
}

struct Fold {
  std::vector<Envelope> envelopes;
  ReadResult result;
};

template <typename Folder>
Fold FoldWith(Folder folder, const std::vector<int>& channels, const TimeWindow& window) {
  Fold fold;
  fold.envelopes.assign(channels.size(), Envelope(window.columns));
  std::vector<Envelope*> pointers;
  for (Envelope& e : fold.envelopes) pointers.push_back(&e);
  fold.result = folder(channels, window, pointers);
  return fold;
}

TEST(Pyramid, AnswersEveryWindowAsTheFileDoes) {
  const Recording recordings[] = {
      {"1 channel, 3 whole blocks of the third level and a part block", 1, 3 * 4096 + 17, true},
      {"3 float channels, the last all NaN", 3, 100'003, true},
      {"16 integer channels", 16, 40'000, false},
      {"2 channels, shorter than a block", 2, 50, true},
      {"5 channels, exactly one second-level block", 5, 512, true},
      {"1 channel, long enough to be read in stretches on several threads", 1,
       3 * (std::int64_t{1} << 18) + 1000, false},
  };
  struct Window {
    const char* what;
    double from_frames;  // in frames after the start; fractions fall between frames
    double span_frames;
    int columns;
  };
  std::vector<Window> windows = {
      {"the whole file in one column", 0, 1.0, 1},
      {"the whole file over 1500 columns", 0, 1.0, 1500},
      {"a column per frame and more", 0, 1.0, 200'000},
      {"from before the start to past the end", -0.5, 2.0, 997},
      {"a third in the middle, columns between frames", 0.3337, 0.3331, 1499},
      {"the last few frames, wide columns", 0.99, 0.05, 7},
      {"before the file", -3, 1, 100},
      {"after the file", 2, 1, 100},
      {"the middle third over 3 columns", 0.3337, 0.3331, 3},
      {"most of the file over 5 columns", 0.01, 0.9, 5},
      {"the first half in 2 columns", 0, 0.5, 2},
  };
  // And windows of every size at every place, a few columns each, so that the columns'
  // ranges start and end inside blocks of every level.
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) {
    const double from = std::uniform_real_distribution<double>(-0.1, 0.9)(random);
    const double span = std::uniform_real_distribution<double>(0.001, 1.0)(random);
    windows.push_back({"a window at random", from, span, 1 + static_cast<int>(random() % 40)});
  }
  const std::vector<std::vector<int>> selections = {{}, {1}, {2, 1}, {1, 1}};
  TempDir dir;
  for (const Recording& r : recordings) {
    const std::string path =
        dir.Write(std::string("r") + std::to_string(r.channels) + ".dat", Image(r));
    AgeFile file = AgeFile::Open(path);
    ASSERT_TRUE(file.ok()) << file.reason();
    Pyramid pyramid;
    ASSERT_TRUE(Pyramid::Build(file, pyramid).complete()) << r.what;
    EXPECT_EQ(pyramid.bytes(), Pyramid::BytesFor(r.frames, r.channels)) << r.what;
    EXPECT_GE(pyramid.BlockFrames(pyramid.levels() - 1), r.frames)
        << r.what << ": the coarsest level is one block";
    for (const Window& w : windows) {
      const auto span = static_cast<double>(r.frames) * static_cast<double>(kMs);
      const TimeWindow window{At(std::llround(w.from_frames * span)),
                              At(std::llround((w.from_frames + w.span_frames) * span)), w.columns};
      for (std::vector<int> channels : selections) {
        if (channels.empty()) {
          for (int c = 1; c <= r.channels; ++c) channels.push_back(c);
        }
        if (*std::max_element(channels.begin(), channels.end()) > r.channels) continue;
        const std::string what =
            std::string(r.what) + ", " + w.what + " (" + std::to_string(w.from_frames) + ", " +
            std::to_string(w.span_frames) + ", " + std::to_string(w.columns) + "), " +
            std::to_string(channels.size()) + " channels from " + std::to_string(channels.front());
        const Fold want =
            FoldWith([&](const std::vector<int>& c, const TimeWindow& t,
                         std::vector<Envelope*>& e) { return lib::FoldFile(file, c, t, e); },
                     channels, window);
        const Fold got = FoldWith(
            [&](const std::vector<int>& c, const TimeWindow& t, std::vector<Envelope*>& e) {
              return lib::FoldFromPyramid(pyramid, file, c, t, e);
            },
            channels, window);
        ASSERT_TRUE(want.result.complete() && got.result.complete()) << what;
        ExpectSameEnvelopes(got.envelopes, want.envelopes, what);
      }
    }
  }
}

// The frames at the columns' edges are read when the envelope is asked for: a file that
// lost its samples since the pyramid was built says so instead of answering from memory.
TEST(Pyramid, ReportsAShortReadAtAColumnsEdge) {
  TempDir dir;
  const Recording r{"", 2, 10'000, true};
  const std::string path = dir.Write("shrinks.dat", Image(r));
  AgeFile file = AgeFile::Open(path);
  Pyramid pyramid;
  ASSERT_TRUE(Pyramid::Build(file, pyramid).complete());
  ASSERT_EQ(::truncate(path.c_str(), 2048 + 8 * 100), 0);
  const TimeWindow window{At(0), At(10'000 * kMs), 7};
  const Fold got = FoldWith(
      [&](const std::vector<int>& c, const TimeWindow& t, std::vector<Envelope*>& e) {
        return lib::FoldFromPyramid(pyramid, file, c, t, e);
      },
      {1, 2}, window);
  EXPECT_EQ(got.result.status, ReadStatus::kFileShrank);
}

// A pyramid answers only for the file it was built from, and for channels the file has.
TEST(Pyramid, RefusesAFileOrChannelsItWasNotBuiltFor) {
  TempDir dir;
  AgeFile three = AgeFile::Open(dir.Write("three.dat", Image({"", 3, 1000, true})));
  AgeFile two = AgeFile::Open(dir.Write("two.dat", Image({"", 2, 1000, true})));
  Pyramid pyramid;
  ASSERT_TRUE(Pyramid::Build(three, pyramid).complete());
  const TimeWindow window{At(0), At(1000 * kMs), 10};
  const struct {
    const char* what;
    AgeFile* file;
    std::vector<int> channels;
  } cases[] = {
      {"another file", &two, {1}},
      {"channel 4 of 3", &three, {4}},
      {"channel 0", &three, {0}},
      {"no channel", &three, {}},
  };
  for (const auto& c : cases) {
    std::vector<Envelope> envelopes(c.channels.size(), Envelope(10));
    std::vector<Envelope*> pointers;
    for (Envelope& e : envelopes) pointers.push_back(&e);
    EXPECT_EQ(lib::FoldFromPyramid(pyramid, *c.file, c.channels, window, pointers).status,
              ReadStatus::kBadRequest)
        << c.what;
  }
}

}  // namespace
}  // namespace varlo::testing
