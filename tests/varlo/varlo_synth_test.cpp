// `varlo synth`: valid files the conversion accepts, the requested layout, content that
// looks like a recording, and the same bytes for the same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "age/age_header.hpp"
#include "age/translate.hpp"
#include "convert/age_file_converter.hpp"
#include "run_program.hpp"
#include "support/age_fixture.hpp"
#include "support/recording_host.hpp"

namespace varlo::testing {
namespace {

struct SynthCase {
  std::vector<std::string> options;
  int channels;
  double rate;
  std::int64_t frames;
  bool float_samples;
  std::int32_t start;  // seconds since 1970
};

TEST(VarloSynth, WritesTheRequestedRecording) {
  TempDir dir;
  const std::vector<SynthCase> cases = {
      {{}, 4, 1000, 10000, false, 1714564800},
      {{"--channels", "16", "--rate", "7812.5", "--seconds", "0.5", "--format", "float"},
       16,
       7812.5,
       3906,
       true,
       1714564800},
      {{"--channels", "1", "--rate", "125", "--seconds", "3", "--start", "1999-12-31 23:59:59"},
       1,
       125,
       375,
       false,
       946684799},
      {{"--rate", "4000", "--seconds", "0", "--start", "2024-05-01T12:00:01z"},
       4,
       4000,
       0,
       false,
       1714564801},
  };
  for (const SynthCase& c : cases) {
    const std::string out = dir.File("s" + std::to_string(&c - cases.data()) + ".dat");
    std::vector<std::string> arguments = {"synth", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ASSERT_EQ(RunVarlo(arguments).exit_code, 0);
    EXPECT_EQ(std::filesystem::file_size(out),
              static_cast<std::uintmax_t>(2048 + c.frames * c.channels * 4));

    convert::AgeFileConverter converter;
    RecordingHost host;
    const convert::FileResult result = converter.ConvertAgeFile(out, host);
    ASSERT_EQ(result.outcome, convert::FileOutcome::kConverted);
    const age::HeaderView header(converter.age_header());
    EXPECT_EQ(header.channel_count(), c.channels);
    EXPECT_EQ(age::RecordingSampleRate(header), c.rate);
    EXPECT_EQ(header.float_samples(), c.float_samples);
    EXPECT_EQ(age::RecordingStartTime(header), c.start);
    EXPECT_EQ(result.frames, c.frames);

    // A recording: every channel moves, stays within a few units, and differs from the next.
    const std::vector<float>& samples = host.records[0].samples;
    for (int ch = 0; c.frames > 1 && ch < c.channels; ++ch) {
      float low = samples[static_cast<std::size_t>(ch)], high = low;
      for (std::int64_t f = 0; f < c.frames; ++f) {
        const float v = samples[static_cast<std::size_t>(f * c.channels + ch)];
        low = std::min(low, v);
        high = std::max(high, v);
      }
      EXPECT_GT(high - low, 0.1f) << "channel " << ch + 1;
      EXPECT_LT(std::max(std::fabs(low), std::fabs(high)), 2.0f) << "channel " << ch + 1;
      if (ch > 0) {
        EXPECT_NE(samples[static_cast<std::size_t>(ch)], samples[static_cast<std::size_t>(ch - 1)]);
      }
    }
    // Each channel has its own calibration.
    if (c.channels > 1) {
      EXPECT_NE(header.pos_scale(1), header.pos_scale(2));
    }
  }
}

TEST(VarloSynth, SameSeedSameBytes) {
  TempDir dir;
  for (const char* name : {"a.dat", "b.dat"}) {
    ASSERT_EQ(RunVarlo({"synth", dir.File(name), "--seed", "42", "--seconds", "2"}).exit_code, 0);
  }
  ASSERT_EQ(RunVarlo({"synth", dir.File("c.dat"), "--seed", "43", "--seconds", "2"}).exit_code, 0);
  EXPECT_EQ(ReadWholeFile(dir.File("a.dat")), ReadWholeFile(dir.File("b.dat")));
  EXPECT_NE(ReadWholeFile(dir.File("a.dat")).substr(2048),
            ReadWholeFile(dir.File("c.dat")).substr(2048));
}

}  // namespace
}  // namespace varlo::testing
