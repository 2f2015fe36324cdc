// `varlo convert` says on stderr, per file, whenever what it stores differs from the
// recording: a rate WAV rounds, samples beyond the range of the stored sample type, and the
// factor --normalize applies; nothing otherwise. --strict fails such a file and keeps none of
// its output.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "age/age_header.hpp"
#include "convert_fixture.hpp"
#include "run_program.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Two channels of float samples, stored as they are: the calibrated values are these.
struct Content {
  const char* name;
  std::vector<float> values;
};

const Content kWithin = {"within", {0.5f, -1.0f, 0.25f, 0.0f, -0.5f, 0.75f, 0.125f, -0.25f}};
// 1.0 itself is beyond the largest integer sample (full scale less one step), not beyond the
// full scale of float samples.
const Content kBeyond = {"beyond", {4.0f, -2.0f, 1.0f, 0.5f, -1.0f, 0.25f, 0.0f, -0.125f}};
const Content kNonFinite = {"nonfinite", {kInf, kNaN, 0.5f, -0.5f, -kInf, 0.25f, 0.0f, 0.0f}};
const Content kSilence = {"silence", std::vector<float>(8, 0.0f)};
const Content* const kContents[] = {&kWithin, &kBeyond, &kNonFinite, &kSilence};

struct Rate {
  const char* name;
  std::int8_t interval_code;
  const char* rounded;  // the warning a WAV file gives it; empty when WAV holds it
};
const Rate kRates[] = {
    {"1000", 1, ""},
    {"7812.5", -2,
     "7812.5 Hz rounded to 7813 Hz in the WAV format chunk (the exact rate is "
     "in its bext and INFO chunks)"},
};

class ConvertWarnings : public ::testing::Test {
 protected:
  std::string Input(const Content& content, const Rate& rate) {
    age::HeaderSpec spec;
    spec.channel_count = 2;
    spec.interval_code = rate.interval_code;
    spec.sample_format = age::kFloatSampleFormat;
    std::vector<std::uint32_t> words;
    for (const float value : content.values) words.push_back(std::bit_cast<std::uint32_t>(value));
    return dir_.Write(std::string(content.name) + "-" + rate.name + ".dat", AgeImage(spec, words));
  }

  // Runs convert into a directory of its own; with --strict, a file the run changes fails
  // with the first change as its reason and leaves nothing, and every other file is stored
  // as without it.
  void Check(const std::string& input, const std::vector<std::string>& options,
             const std::vector<std::string>& changes, const std::string& out_name) {
    const std::string out = dir_.File(out_name);
    auto convert = [&](const std::string& directory, bool strict) {
      std::vector<std::string> arguments = {"convert", input, "-o", directory};
      arguments.insert(arguments.end(), options.begin(), options.end());
      if (strict) arguments.push_back("--strict");
      return RunVarlo(arguments);
    };
    const ProgramRun run = convert(out, false);
    std::string expected_err;
    for (const std::string& change : changes) {
      expected_err += "varlo: " + input + ": " + change + "\n";
    }
    EXPECT_EQ(run.err, expected_err);
    EXPECT_EQ(run.exit_code, 0);
    const std::vector<std::string> stored = DirectoryNames(out);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(run.out, input + " -> " + out + "/" + stored[0] + "\n");

    const ProgramRun strict = convert(out + "-strict", true);
    if (changes.empty()) {
      EXPECT_EQ(strict.exit_code, 0) << strict.err;
      EXPECT_EQ(strict.err, "");
      EXPECT_EQ(strict.out, input + " -> " + out + "-strict/" + stored[0] + "\n");
      ASSERT_EQ(DirectoryNames(out + "-strict"), stored);
      EXPECT_TRUE(ReadWholeFile(out + "-strict/" + stored[0]) ==
                  ReadWholeFile(out + "/" + stored[0]));
    } else {
      EXPECT_EQ(strict.exit_code, 1);
      EXPECT_EQ(strict.err, "varlo: " + input + ": " + changes[0] +
                                "; --strict keeps no output whose data changed\n");
      EXPECT_EQ(strict.out, "");
      EXPECT_EQ(DirectoryNames(out + "-strict"), std::vector<std::string>{});
    }
  }

  TempDir dir_;
};

// Formats that store the calibrated values as they are, and the exact rate, change nothing,
// whatever the values.
TEST_F(ConvertWarnings, RecCsvAndH5NeverSayAWord) {
  for (const char* format : {"rec", "csv", "h5"}) {
    for (const Rate& rate : kRates) {
      for (const Content* content : kContents) {
        SCOPED_TRACE(std::string(format) + " " + rate.name + " " + content->name);
        Check(Input(*content, rate), {"--format", format}, {},
              std::string(format) + "-" + rate.name + "-" + content->name);
      }
    }
  }
}

TEST_F(ConvertWarnings, WavSaysWhatItRoundsClipsAndScales) {
  const struct {
    const char* sample;
    bool normalize;
    const Content* content;
    const char* factor;   // --normalize's, when it is not 1
    const char* clipped;  // the samples stored otherwise
  } cases[] = {
      {"float", false, &kWithin, "", ""},
      {"float", false, &kBeyond, "",
       "2 samples beyond full scale (magnitude above 1.0), which "
       "audio tools clip"},
      {"float", false, &kNonFinite, "",
       "2 samples beyond full scale (magnitude above 1.0), "
       "which audio tools clip"},
      {"float", false, &kSilence, "", ""},
      {"float", true, &kWithin, "0.999969482421875", ""},
      {"float", true, &kBeyond, "0.24999237060546875", ""},
      {"float", true, &kNonFinite, "1.99993896484375",
       "2 samples beyond full scale (magnitude "
       "above 1.0), which audio tools clip"},
      {"float", true, &kSilence, "", ""},
      {"int24", false, &kWithin, "", ""},
      {"int24", false, &kBeyond, "", "3 samples beyond the range of int24 clipped"},
      {"int24", false, &kNonFinite, "",
       "2 samples beyond the range of int24 clipped; 1 NaN sample stored as 0"},
      {"int24", false, &kSilence, "", ""},
      {"int24", true, &kWithin, "0.999969482421875", ""},
      {"int24", true, &kBeyond, "0.24999237060546875", ""},
      {"int24", true, &kNonFinite, "1.99993896484375",
       "2 samples beyond the range of int24 clipped; 1 NaN sample stored as 0"},
      {"int24", true, &kSilence, "", ""},
      {"int32", false, &kWithin, "", ""},
      {"int32", false, &kBeyond, "", "3 samples beyond the range of int32 clipped"},
      {"int32", false, &kNonFinite, "",
       "2 samples beyond the range of int32 clipped; 1 NaN sample stored as 0"},
      {"int32", false, &kSilence, "", ""},
      {"int32", true, &kWithin, "0.999969482421875", ""},
      {"int32", true, &kBeyond, "0.24999237060546875", ""},
      {"int32", true, &kNonFinite, "1.99993896484375",
       "2 samples beyond the range of int32 clipped; 1 NaN sample stored as 0"},
      {"int32", true, &kSilence, "", ""},
  };
  for (const Rate& rate : kRates) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.sample) + (c.normalize ? "-normalized-" : "-") +
                               rate.name + "-" + c.content->name;
      SCOPED_TRACE(name);
      std::vector<std::string> options = {"--format", "wav", "--sample", c.sample};
      if (c.normalize) options.push_back("--normalize");
      // In the order they become known: the factor before the first frame is written, the
      // rate as the header is, the clipped samples once every frame is.
      std::vector<std::string> changes;
      if (*c.factor != '\0')
        changes.push_back(std::string("--normalize multiplied every value by ") + c.factor);
      if (*rate.rounded != '\0') changes.push_back(rate.rounded);
      if (*c.clipped != '\0') changes.push_back(c.clipped);
      Check(Input(*c.content, rate), options, changes, name);
    }
  }
}

// A file that fails on the way has changed nothing: its one line is its failure.
TEST_F(ConvertWarnings, AFileNotStoredSaysOnlyWhyNot) {
  const std::string input = Input(kBeyond, kRates[1]);
  const std::string out = dir_.File("blocked");
  std::filesystem::create_directories(out + "/beyond-7812.5.wav");  // where the file goes
  const ProgramRun run = RunVarlo({"convert", input, "-o", out, "--format", "wav", "--sample",
                                   "int24", "--normalize", "--sidecar"});
  EXPECT_EQ(run.exit_code, 1);
  ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_EQ(run.err.rfind("varlo: " + input + ": cannot write " + out + "/beyond-7812.5.wav: ", 0),
            0u)
      << run.err;
  EXPECT_EQ(DirectoryNames(out), std::vector<std::string>{"beyond-7812.5.wav"});
}

// A file the standard output has taken cannot be taken back.
TEST_F(ConvertWarnings, StrictNeedsAnOutputDirectory) {
  const std::string input = Input(kWithin, kRates[0]);
  const ProgramRun run = RunVarlo({"convert", input, "-o", "-", "--format", "wav", "--strict"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Lines(run.err).at(0),
            "varlo: convert: --strict takes back an output whose data changed, and the standard "
            "output cannot take back what it was given: write to a directory (-o DIR)");
}

}  // namespace
}  // namespace varlo::testing
