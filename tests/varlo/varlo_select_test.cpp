// Parts of a recording and streams: a selection stores a slice of what the whole recording
// stores, with a RecordHeader that describes the slice; the standard input and output carry
// the same bytes as files; and what cannot work is refused with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "bytes/le_bytes.hpp"
#include "convert_fixture.hpp"
#include "record/record_header.hpp"
#include "run_program.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

// Writes one four-channel recording for each test and runs the convert command on it in three
// ways: with a selection, through the standard streams, and with arguments that must be refused.
// The expected samples and descriptors come from whole_, the unselected record of the same file,
// so no value is written out by hand. Channel numbers count from 1, while frames and channel
// identifiers count from 0.
class VarloSelect : public ::testing::Test {
 protected:
  void SetUp() override {
    age::HeaderSpec spec = ScaledSpec(4, 42);
    spec.interval_code = -2;  // 7812.5 per second: frame k starts k * 128 microseconds in
    file_ = dir_.Write("rec.dat", AgeImage(spec, PatternWords(4, 20000)));
    whole_ = CoreRecord(file_);
  }

  // The rec output of the selection.
  std::string Rec(const std::vector<std::string>& options, const std::string& out) {
    // The caller passes a different folder name for each run, so the file read back below cannot
    // be left over from an earlier case.
    std::vector<std::string> arguments = {"convert", file_, "-o", dir_.File(out)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProgramRun run = RunVarlo(arguments);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The caller's size check stops the test if the run gave no usable file.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    return ReadWholeFile(dir_.File(out + "/rec.rec"));
  }

  TempDir dir_;
  std::string file_;
  // The samples are interleaved four to a frame: frame f of channel n is at index f * 4 + n - 1.
  RecordedRecord whole_;
};

TEST_F(VarloSelect, ASelectionIsASliceOfTheWholeWithItsOwnRecordHeader) {
  struct Case {
    std::vector<std::string> options;
    // Numbers from 1, whichever way the option names them: "ch1" is expected to give 2 here.
    std::vector<int> channels;  // in output order
    // The window is half open. Frame 7812 starts at 0.999936 s and frame 7813 at 1.000064 s, so
    // "1s" begins at 7813; 2.0 s is exactly frame 15625, which is left out, giving 15625 - 7813 =
    // 7812 frames. An end past the recording is cut to its 20000 frames.
    std::int64_t first, frames;
    // Frame 7813 starts 1.000064 s in, which gives start + 1; frame 1 starts only 128 microseconds
    // in and keeps start.
    std::int32_t start_time;  // the RecordHeader's, whole seconds rounded down
  };
  // Read from the whole record, so the cases state their start times relative to it.
  const std::int32_t start = load_i32_le(&whole_.header[record::kStartTime]);
  const std::vector<Case> cases = {
      {{"--channels", "3,1"}, {3, 1}, 0, 20000, start},
      {{"--channels", "ch1"}, {2}, 0, 20000, start},  // identifier 1 is channel 2's
      {{"--from", "7813"}, {1, 2, 3, 4}, 7813, 12187, start + 1},
      {{"--from", "1s", "--to", "2.0"}, {1, 2, 3, 4}, 7813, 7812, start + 1},
      {{"--from", "2021-03-04T05:06:07.000128Z", "--to", "10"}, {1, 2, 3, 4}, 1, 9, start},
      {{"--to", "99999", "--channels", "4"}, {4}, 0, 20000, start},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    const std::string rec = Rec(c.options, "sel" + std::to_string(i));
    // Fatal, because the loads below index into rec by offsets that hold only for this size.
    // Channels 3,1 give 4 * 2 * 20000 = 160000 bytes after the header.
    ASSERT_EQ(rec.size(),
              record::kHeaderSize + 4 * c.channels.size() * static_cast<std::size_t>(c.frames));
    const auto* header = reinterpret_cast<const std::uint8_t*>(rec.data());
    EXPECT_EQ(load_i16_le(header + record::kChannelCount),
              static_cast<std::int16_t>(c.channels.size()));
    // The count is of frames, not of single values, so it does not grow with the number of
    // channels.
    EXPECT_EQ(static_cast<std::int64_t>(load_u64_le(header + record::kSampleCount)), c.frames);
    EXPECT_EQ(load_i32_le(header + record::kStartTime), c.start_time);
    for (std::size_t slot = 1; slot <= c.channels.size(); ++slot) {
      const auto at = static_cast<std::size_t>(record::DescriptorOffset(slot));
      // A descriptor moves with its channel: for "3,1", slot 1 must carry the identifier that
      // channel 3 has in the whole record.
      const auto from = static_cast<std::size_t>(
          record::DescriptorOffset(static_cast<std::size_t>(c.channels[slot - 1])));
      EXPECT_EQ(rec.substr(at + record::kChannelIdentifier, record::kChannelIdentifierWidth),
                std::string(whole_.header.begin() + static_cast<std::ptrdiff_t>(from) +
                                record::kChannelIdentifier,
                            whole_.header.begin() + static_cast<std::ptrdiff_t>(from) +
                                record::kChannelIdentifier + record::kChannelIdentifierWidth));
    }
    // Steps through the frames to keep the run short: 20000 frames are compared at 21 places, from
    // 0 to 19940.
    for (std::int64_t f = 0; f < c.frames; f += 997) {
      for (std::size_t j = 0; j < c.channels.size(); ++j) {
        // The slice is interleaved by its own channel count. With two channels, frame 997 of the
        // second is 4 * (997 * 2 + 1) = 7980 bytes past the header.
        const std::size_t stored =
            record::kHeaderSize + 4 * (static_cast<std::size_t>(f) * c.channels.size() + j);
        const float value = load_f32_le(header + stored);
        // The whole record keeps its stride of 4 whatever was selected: frame 997 of a slice from
        // 7813 is frame 8810, so channel 1 is at index 35240.
        const float expected = whole_.samples[static_cast<std::size_t>(c.first + f) * 4 +
                                              static_cast<std::size_t>(c.channels[j] - 1)];
        // Compared as bits, so that 0 and -0 differ and a NaN equals the same NaN.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected));
      }
    }
  }
}

TEST_F(VarloSelect, StreamsCarryTheSameBytesAsFiles) {
  const std::string input = ReadWholeFile(file_);
  for (const char* format : {"rec", "wav", "csv"}) {
    SCOPED_TRACE(format);
    for (const std::vector<std::string>& selection :
         {std::vector<std::string>{}, std::vector<std::string>{"--from", "100", "--to", "0.5s"}}) {
      // The selection's size, 0 or 4, separates the two runs of a format, as in "wav0" and "wav4";
      // the prefixes f and s separate file input from stream input.
      const std::string tag = std::string(format) + std::to_string(selection.size());
      std::vector<std::string> from_file = {"convert", file_, "--format",
                                            format,    "-o",  dir_.File("f" + tag)};
      from_file.insert(from_file.end(), selection.begin(), selection.end());
      ASSERT_EQ(RunVarlo(from_file).exit_code, 0);
      const std::string reference = ReadWholeFile(dir_.File("f" + tag + "/rec." + format));

      std::vector<std::string> to_stdout = {"convert", file_, "--format", format, "-o", "-"};
      to_stdout.insert(to_stdout.end(), selection.begin(), selection.end());
      const ProgramRun out = RunVarlo(to_stdout);
      EXPECT_EQ(out.exit_code, 0) << out.err;
      // A plain comparison, so that a mismatch does not print two whole files.
      EXPECT_TRUE(out.out == reference) << "to the standard output";

      std::vector<std::string> from_stdin = {"convert", "-",  "--format",
                                             format,    "-o", dir_.File("s" + tag)};
      from_stdin.insert(from_stdin.end(), selection.begin(), selection.end());
      const ProgramRun in = RunVarlo(from_stdin, "", &input);
      EXPECT_EQ(in.exit_code, 0) << in.err;
      // With no input file name to take, the output is called stdin instead of rec.
      std::string stored = ReadWholeFile(dir_.File("s" + tag + "/stdin." + format));
      if (std::string(format) == "csv") {  // the source and the frame count are named
        EXPECT_NE(stored.find("# frames: unknown"), std::string::npos);
        // Only the lines above the column names may differ, so both texts are compared from there
        // on. If the column names were absent, substr would throw and fail the test.
        stored = stored.substr(stored.find("time_s"));
        EXPECT_EQ(stored, reference.substr(reference.find("time_s")));
      } else {
        EXPECT_TRUE(stored == reference) << "from the standard input";
      }
    }
  }
  // Both ends are streams here, which csv allows because it can state an unknown frame count; the
  // table in the next test has wav refused for the same arrangement.
  const ProgramRun both = RunVarlo({"convert", "-", "--format", "csv", "-o", "-"}, "", &input);
  EXPECT_EQ(both.exit_code, 0) << both.err;
  EXPECT_NE(both.out.find("time_s,ch0,ch1,ch2,ch3\n0,"), std::string::npos);
}

TEST_F(VarloSelect, RefusesWhatCannotWorkAndSaysWhy) {
  const std::string input = ReadWholeFile(file_);
  const struct {
    // --to appears in two roles below, as the window's end and as a format name, and each role may
    // be given once.
    std::vector<std::string> arguments;
    bool piped;
    // 1 where the request is well formed but this recording or stream cannot meet it, 2 where the
    // arguments themselves are refused.
    int exit_code;
    // A part of the message is enough. The same window can be worded differently for a file and
    // for a stream, as the two cases from frame 30000 show.
    std::string err_has;
  } cases[] = {
      {{"--channels", "5"}, false, 1, "channel 5 is not in the recording, which has 4 channels"},
      {{"--channels", "ch9"},
       false,
       1,
       "no channel has the identifier 9 (the recording's channels have 0, 1, 2, 3)"},
      {{"--channels", "1,1"}, false, 1, "channel 1 is named twice in --channels"},
      {{"--from", "30000"}, false, 1, "holds no frame of the recording"},
      {{"--from", "2s", "--to", "1s"}, false, 1, "holds no frame of the recording"},
      {{"--from", "30000"}, true, 1, "the window holds no frame"},
      {{"--format", "h5", "-o", "-"}, false, 1, "an HDF5 file is written all over"},
      {{"--format", "wav", "-o", "-"},
       true,
       1,
       "a wav file states its frame count before its frames"},
      {{"--format", "wav", "--normalize"}, true, 1, "--normalize reads the frames twice"},
      // Bad usage.
      {{"--channels", "0"}, false, 2, "is neither a channel number"},
      {{"--from", "1e3"}, false, 2, "is neither a frame number"},
      // Nothing counts from the end, and a place is a number the reader counts in: the
      // Python module hands its values to this grammar as these texts.
      {{"--from", "-10"}, false, 2, "'-10' is neither a frame number"},
      {{"--to", "-0.25"}, false, 2, "'-0.25' is neither a frame number"},
      {{"--from", "9223372036854775808"}, false, 2, "is neither a frame number"},
      {{"--from", "292471208678s"}, false, 2, "is neither a frame number"},
      {{"--channels", "-1"}, false, 2, "'-1' is neither a channel number"},
      {{"--channels", ""}, false, 2, "'' is neither a channel number"},
      {{"--to", "csv", "--to", "wav"}, false, 2, "--to names the format once only"},
      {{"--to", "1", "--to", "2"}, false, 2, "--to names the window's end once only"},
      {{"--format", "csv", "--to", "wav"},
       false,
       2,
       "--format csv and --to wav both name the format; --to is the window's end"},
      {{"--to", "csv", "--format", "csv"}, false, 2, "--format csv and --to csv both name"},
      {{"--to", "mp3"}, false, 2, "--to: 'mp3' is neither a frame number"},
      {{"--to", "5x"}, false, 2, "the format is --format rec|wav|csv|h5"},
      {{"--to", ""}, false, 2, "--to is the window's end, the format is --format"},
      {{"--format", "mp3"}, false, 2, "--format: mp3 not in {rec,wav,csv,h5}"},
      {{"--format", "10s"}, false, 2, "--format: 10s not in"},
      {{"--format", "csv", "--format", "wav"}, false, 2, "--format"},
      {{"--normalize"}, false, 2, "--normalize and --sample are for --format wav"},
      {{"--format", "csv", "--time", "utc", "--compress"},
       false,
       2,
       "--compress is for --format h5"},
      {{"--format", "csv", "--sidecar", "-o", "-"}, false, 2, "--sidecar writes a file beside"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"convert", c.piped ? "-" : file_};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    // A case that brings its own -o is testing the standard output, so the default folder is added
    // only to the others.
    if (std::find(arguments.begin(), arguments.end(), "-o") == arguments.end()) {
      arguments.insert(arguments.end(), {"-o", dir_.File("refused")});
    }
    SCOPED_TRACE(::testing::PrintToString(arguments));
    // The piped cases get the same recording's bytes, so only the way they arrive differs.
    const ProgramRun run = RunVarlo(arguments, "", c.piped ? &input : nullptr);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace varlo::testing
