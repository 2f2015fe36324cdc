// `varlo convert` against the core: the stored records are exactly what the conversion hands
// a host, the WAV and CSV files hold the very same samples, parallel runs store the same
// files as a run with one job, and outputs are named by the rule asked for.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "bytes/le_bytes.hpp"
#include "common/record_naming.hpp"
#include "convert/age_file_converter.hpp"
#include "convert/byte_source.hpp"
#include "convert_fixture.hpp"
#include "lib/number_text.hpp"
#include "lib/record_writers.hpp"
#include "lib/recording_facts.hpp"
#include "record/record_header.hpp"
#include "run_program.hpp"
#include "support/age_fixture.hpp"
#include "support/recording_host.hpp"

namespace varlo::testing {
namespace {

namespace fs = std::filesystem;

// Runs the program on recordings made in a temporary folder and compares what it stores with
// values worked out another way: CoreRecord for the samples and header, libsndfile for reading WAV
// files back, plain text parsing for CSV. Inputs come either from Synth, which uses the program's
// own synth command, or from AgeImage, where a test needs a header or bit patterns of its own
// choosing. Most checks are exact, down to the bytes, because the stored files must not depend on
// the output rule, the option spelling or the number of jobs.
class VarloConvert : public ::testing::Test {
 protected:
  // Returns the path even when synth fails: a function with a return value cannot use ASSERT, so
  // the failure is only recorded and the test runs on. No --force is passed, and synth refuses a
  // file that exists, so each name may be used once in a test.
  std::string Synth(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"synth", dir_.File(name)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    EXPECT_EQ(RunVarlo(arguments).exit_code, 0);
    return dir_.File(name);
  }

  // GoogleTest builds a new fixture object for each test, so tests can reuse names such as a.dat
  // without meeting each other's files.
  TempDir dir_;
};

TEST_F(VarloConvert, RecIsExactlyWhatTheConversionHandsItsHost) {
  // The second argument of ScaledSpec comes back as the number that opens the record name, 77 and
  // 79 in the last two checks. The numbers differ so that no two files share a name under the
  // record rule.
  age::HeaderSpec float_spec = ScaledSpec(2, 78);
  float_spec.sample_format = age::kFloatSampleFormat;  // any bit pattern, NaNs included
  age::HeaderSpec early = ScaledSpec(1, 79);
  early.year = 1960;  // before 1970: the record's start time is 0
  // The order matters: files[0] and files[3] are looked up by position at the end. The stems
  // differ as well, so the input rule finds no clash, and empty.age shows that a recording without
  // frames still gives a record.
  const std::vector<std::string> files = {
      // 4500 frames in blocks of the writer's size; the 7 trailing bytes are not part of any.
      dir_.Write("scaled.dat", AgeImage(ScaledSpec(3, 77), PatternWords(3, 4500), 7)),
      dir_.Write("float.dat", AgeImage(float_spec, PatternWords(2, 2001, 5))),
      dir_.Write("empty.age", AgeImage(ScaledSpec(3, 80), {})),
      dir_.Write("early.dat", AgeImage(early, PatternWords(1, 10))),
  };
  for (const char* rule : {"input", "record"}) {
    SCOPED_TRACE(rule);
    const std::string out = dir_.File(std::string("out-") + rule);
    std::vector<std::string> arguments = {"convert", "--name", rule};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.insert(arguments.end(), {"-o", out});
    const ProgramRun run = RunVarlo(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Neither the 7 trailing bytes nor the start before 1970 may cause a message.
    EXPECT_EQ(run.err, "");

    std::vector<std::string> expected_names;
    for (const std::string& file : files) {
      SCOPED_TRACE(file);
      const RecordedRecord record = CoreRecord(file);
      // The input rule drops folder and extension, so empty.age becomes empty.rec; the record rule
      // ignores the file's name altogether.
      const std::string name =
          std::string(rule) == "record" ? RecordName(record) : fs::path(file).stem().string();
      const std::string stored = out + "/" + name + ".rec";
      EXPECT_EQ(ReadWholeFile(stored), RecBytes(record));
      EXPECT_NE(run.out.find(file + " -> " + stored + "\n"), std::string::npos) << run.out;
      expected_names.push_back(name + ".rec");
    }
    // The names were gathered in input order (scaled, float, empty, early), while the vectors are
    // compared element by element, so they are sorted first.
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(DirectoryNames(out), expected_names);  // nothing half-written stays
  }
  // The loop takes its expected names from RecordName itself, so a change in that rule could go
  // unnoticed there; these literals pin it down.
  EXPECT_EQ(RecordName(CoreRecord(files[0])), "77_20210304T050607Z");
  // The start, 1960-03-04T05:06:07, is -310157633 seconds. Modulo 2^32 that is 3984809663, which
  // is negative as a signed 32-bit number, so the record holds 0 and the name says 1970.
  EXPECT_EQ(RecordName(CoreRecord(files[3])), "79_19700101T000000Z");
}

// A record that cannot be stored fails its file alone: one line naming the file and the
// output, exit status 1, nothing half-written left, and the other files still stored.
TEST_F(VarloConvert, AnUnwritableRecordFailsItsFileOnly) {
  // The failing file comes first on the command line, so the run has to go on after a failure for
  // the good one to be stored.
  const std::string bad = Synth("bad.dat", {"--seed", "1", "--seconds", "1"});
  const std::string good = Synth("good.dat", {"--seed", "2", "--seconds", "1"});
  for (const char* format : {"rec", "wav", "csv", "h5"}) {
    SCOPED_TRACE(format);
    const std::string out = dir_.File(std::string("out-") + format);
    const std::string blocker = std::string("bad.") + format;
    // A file cannot be renamed over a directory, whichever user runs the test; permission bits
    // would not stop root.
    fs::create_directories(out + "/" + blocker);  // a directory where the finished file goes
    const ProgramRun run = RunVarlo({"convert", bad, good, "-o", out, "--format", format});
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    // rfind with position 0 asks whether the line starts with this text. The reason after the last
    // colon is left open, since it may differ between formats.
    EXPECT_EQ(run.err.rfind("varlo: " + bad + ": cannot write " + out + "/" + blocker + ": ", 0),
              0u)
        << run.err;
    EXPECT_EQ(run.out, good + " -> " + out + "/good." + format + "\n");
    // The blocking directory is itself listed, so a leftover temporary would show up as a third
    // name.
    std::vector<std::string> expected = {blocker, std::string("good.") + format};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DirectoryNames(out), expected);
  }
}

// A format name given to --to, as scripts wrote it before --format, is still the format: the
// run stores the very same bytes and lists the same lines as with --format, and adds one
// line on stderr that names --format. Beside it, --to is still the window's end.
TEST_F(VarloConvert, TheFormatGivenToToStoresWhatFormatStores) {
  const std::string file = Synth("a.dat", {"--seconds", "1"});
  const struct {
    // Both lists ask for the same conversion. Where --to is given twice, one value names the
    // format and the other ends the window, and the cases put the format name both before and
    // after the window's end.
    std::vector<std::string> with_format;
    std::vector<std::string> with_to;
    std::string format;
  } cases[] = {
      {{"--format", "rec"}, {"--to", "rec"}, "rec"},
      {{"--format", "wav", "--to", "0.5s"}, {"--to", "wav", "--to", "0.5s"}, "wav"},
      {{"--from", "10", "--to", "20", "--format", "csv"},
       {"--to", "20", "--from", "10", "--to", "csv"},
       "csv"},
      {{"--format", "h5", "--channels", "2"}, {"--channels", "2", "--to", "h5"}, "h5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::map<std::string, ProgramRun> runs;
    // Both pairs deduce to the same type, const char* with a vector, which the braced list needs
    // in order to be iterated.
    for (const auto& [form, options] :
         {std::pair{"format", c.with_format}, std::pair{"to", c.with_to}}) {
      // Each form gets a directory of its own: both runs name their output a.<format>, and convert
      // refuses to replace an existing file without --force.
      std::vector<std::string> arguments = {"convert", file, "-o",
                                            dir_.File(c.format + "-" + form)};
      arguments.insert(arguments.end(), options.begin(), options.end());
      runs[form] = RunVarlo(arguments);
      ASSERT_EQ(runs[form].exit_code, 0) << runs[form].err;
      EXPECT_EQ(runs[form].out,
                file + " -> " + dir_.File(c.format + "-" + form) + "/a." + c.format + "\n");
    }
    EXPECT_EQ(runs["format"].err, "");
    EXPECT_EQ(runs["to"].err, "varlo: --to " + c.format + " names the format; use --format " +
                                  c.format + " (--to is the window's end)\n");
    // EXPECT_TRUE on the comparison keeps a failure from printing two whole files. Equal bytes
    // also mean that nothing particular to a run, such as its output path, may be stored.
    EXPECT_TRUE(ReadWholeFile(dir_.File(c.format + "-format/a." + c.format)) ==
                ReadWholeFile(dir_.File(c.format + "-to/a." + c.format)));
  }
  // The window's end alone leaves the format at rec.
  const ProgramRun window = RunVarlo({"convert", file, "-o", dir_.File("window"), "--to", "10s"});
  // The recording lasts 1 s, so an end at 10 s lies beyond it; that is accepted without a message.
  EXPECT_EQ(window.exit_code, 0) << window.err;
  EXPECT_EQ(window.err, "");
  EXPECT_EQ(DirectoryNames(dir_.File("window")), std::vector<std::string>{"a.rec"});
}

// By the input rule, two inputs of one run that would give one name are a clash: the later
// is refused, naming the earlier, and the earlier is stored. By the record rule, they take
// -2, -3 in input order.
TEST_F(VarloConvert, NamesClashByInputAndCountOnByRecord) {
  const std::string a = Synth("a.dat", {"--seconds", "1"});
  fs::create_directories(dir_.File("other"));
  fs::copy_file(a, dir_.File("other/a.dat"));
  // The copy differs from a.dat in the case of its stem as well as in its extension, so its output
  // would be A.rec.
  fs::copy_file(a, dir_.File("A.age"));
  const std::string out = dir_.File("by-input");
  const ProgramRun run =
      RunVarlo({"convert", a, dir_.File("other/a.dat"), dir_.File("A.age"), "-o", out});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, a + " -> " + out + "/a.rec\n");
  // One line for each refused input; the stored one adds none.
  EXPECT_EQ(Lines(run.err).size(), 2u) << run.err;
  EXPECT_NE(run.err.find(dir_.File("other/a.dat") + ": its output " + out +
                         "/a.rec is the output of " + a +
                         " already; convert the two in separate runs or directories, or name the "
                         "outputs by the record (--name record)\n"),
            std::string::npos)
      << run.err;
  // A.rec and a.rec differ only in case and still count as a clash, because a file system that
  // ignores case would hold them as one file.
  EXPECT_NE(run.err.find(dir_.File("A.age") + ": its output"), std::string::npos) << run.err;
  EXPECT_EQ(DirectoryNames(out), std::vector<std::string>{"a.rec"});

  const ProgramRun by_record = RunVarlo(
      {"convert", "--name", "record", a, dir_.File("other/a.dat"), "-o", dir_.File("by-record")});
  EXPECT_EQ(by_record.exit_code, 0) << by_record.err;
  // The second name sorts first because '-' (0x2D) comes before '.' (0x2E).
  EXPECT_EQ(DirectoryNames(dir_.File("by-record")),
            (std::vector<std::string>{"1001_20240501T120000Z-2.rec", "1001_20240501T120000Z.rec"}));
}

// What ReadWav found in a file. The defaults stand for a file that could not be opened or lacks
// the chunk or string.
struct WavRead {
  SF_INFO info{};
  std::vector<float> samples;
  SF_BROADCAST_INFO bext{};
  bool has_bext = false;
  std::string date;
  std::string comment;
};

// Reads through libsndfile, a reader independent of the program's writer. A file that does not
// open is recorded as a failure and gives an empty result, so callers go on to their own checks.
WavRead ReadWav(const std::string& path) {
  WavRead read;
  // For reading, libsndfile wants the format field of SF_INFO to be zero, which the member's
  // initializer ensures.
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &read.info);
  if (file == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return read;
  }
  // info.frames counts one sample per channel, so the buffer needs frames times channels floats,
  // while sf_readf_float takes and returns frames.
  read.samples.resize(static_cast<std::size_t>(read.info.frames * read.info.channels));
  EXPECT_EQ(sf_readf_float(file, read.samples.data(), read.info.frames), read.info.frames);
  read.has_bext = sf_command(file, SFC_GET_BROADCAST_INFO, &read.bext, sizeof read.bext) == SF_TRUE;
  // sf_get_string gives null for a missing string, and its pointer belongs to the open file, so
  // the text is copied before sf_close.
  if (const char* date = sf_get_string(file, SF_STR_DATE)) read.date = date;
  if (const char* comment = sf_get_string(file, SF_STR_COMMENT)) read.comment = comment;
  sf_close(file);
  return read;
}

// The default WAV holds the calibrated values bit for bit, in the extensible format beyond
// two channels; the start, with its fraction of a second, is in bext and INFO, and the
// exact rate beside the whole one WAV holds.
TEST_F(VarloConvert, WavReadsBackWithTheSameSamplesRateAndStart) {
  struct WavCase {
    std::string file;
    std::vector<std::string> options;
    int format;
    int rate;
    std::uint64_t time_reference;  // samples since midnight at the stored rate
    std::string comment_has;
  };
  age::HeaderSpec float_spec = ScaledSpec(2, 78);
  float_spec.sample_format = age::kFloatSampleFormat;
  // Time references worked out: noon is 43200 s, times 1000. 03:04:05 is 11045 s, and frame 3 adds
  // 3 / 7812.5 = 0.000384 s; times the stored rate 7813 that rounds to 86294588. 05:06:07 is 18367
  // s, times 1000. Four and three channels need the extensible format, two do not.
  const std::vector<WavCase> cases = {
      {Synth("int24.dat", {"--channels", "4", "--seconds", "3"}),
       {},
       SF_FORMAT_WAVEX | SF_FORMAT_FLOAT,
       1000,
       43200ull * 1000,
       "start=2024-05-01T12:00:00.000Z"},
      {Synth("fast.dat", {"--channels", "3", "--rate", "7812.5", "--format", "float", "--seconds",
                          "1", "--start", "2030-01-02T03:04:05"}),
       {"--from", "3"},  // frame 3 is 384 microseconds later
       SF_FORMAT_WAVEX | SF_FORMAT_FLOAT,
       7813,
       static_cast<std::uint64_t>(std::llround((11045 + 0.000384) * 7813)),
       "rate=7812.5 start=2030-01-02T03:04:05.000384Z"},
      {dir_.Write("bits.dat", AgeImage(float_spec, PatternWords(2, 2500, 9))),
       {},
       SF_FORMAT_WAV | SF_FORMAT_FLOAT,
       1000,
       18367ull * 1000,
       "channels=ch0,ch1"},
  };
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> arguments = {"convert",        c.file,     "-o",
                                          dir_.File("wav"), "--format", "wav"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramRun run = RunVarlo(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const RecordedRecord record = CoreRecord(c.file);
    const WavRead wav = ReadWav(dir_.File("wav/" + fs::path(c.file).stem().string() + ".wav"));
    EXPECT_EQ(wav.info.format, c.format);
    EXPECT_EQ(wav.info.samplerate, c.rate);
    EXPECT_EQ(wav.info.channels, record.channels);
    // CoreRecord holds the whole recording, so the samples before the window are dropped here: 3
    // frames of 3 channels, 9 samples. Non-empty options are taken to mean --from 3, so a case
    // with other options needs this line changed.
    const std::size_t skipped =
        c.options.empty() ? 0 : 3 * static_cast<std::size_t>(record.channels);
    const std::vector<float> expected(record.samples.begin() + static_cast<std::ptrdiff_t>(skipped),
                                      record.samples.end());
    // Compared by bits, because the patterns include NaNs, which are unequal even to themselves.
    EXPECT_TRUE(SameBits(wav.samples, expected));

    ASSERT_TRUE(wav.has_bext);
    const std::string iso = wav.date;  // ICRD: the ISO start
    // These bext fields have a fixed width and no terminating zero, so the length is given. In the
    // ISO text the date is characters 0 to 9 and the time 11 to 18.
    EXPECT_EQ(std::string(wav.bext.origination_date, 10), iso.substr(0, 10));
    EXPECT_EQ(std::string(wav.bext.origination_time, 8), iso.substr(11, 8));
    // bext splits the 64-bit count into two 32-bit halves; the high one is widened before the
    // shift, since shifting a 32-bit value by 32 is undefined.
    EXPECT_EQ(wav.bext.time_reference_low |
                  (static_cast<std::uint64_t>(wav.bext.time_reference_high) << 32),
              c.time_reference);
    EXPECT_NE(wav.comment.find(c.comment_has), std::string::npos) << wav.comment;
    // The WAV header holds only a whole rate, 7813 for the second case, so the exact 7812.5 is
    // looked for in the coding history.
    EXPECT_NE(std::string(wav.bext.coding_history).find(",F=" + ShortestRate(record)),
              std::string::npos)
        << wav.bext.coding_history;
  }
}

// --normalize brings the peak just below full scale and says by which factor; --sample
// stores integers of 24 or 32 bits at that scale.
TEST_F(VarloConvert, WavNormalizesAndStoresIntegers) {
  const std::string file = Synth("n.dat", {"--channels", "3", "--seconds", "1"});
  const RecordedRecord record = CoreRecord(file);
  // One peak is taken over all channels, so a single factor scales them and their proportions stay
  // as they were.
  float peak = 0;
  for (const float v : record.samples) peak = std::max(peak, std::fabs(v));
  const double factor = 32767.0 / 32768.0 / static_cast<double>(peak);
  // An int24 step is 2^-23, about 1.2e-7, which is that case's tolerance. The others are limited
  // by float itself, whose values just below 1 lie 2^-24, about 6e-8, apart; int32 samples are
  // also read back as floats.
  for (const auto& [sample, format, tolerance] : std::vector<std::tuple<std::string, int, double>>{
           {"float", SF_FORMAT_FLOAT, 1e-7},
           {"int24", SF_FORMAT_PCM_24, 1.0 / (1 << 23)},
           {"int32", SF_FORMAT_PCM_32, 1e-7}}) {
    SCOPED_TRACE(sample);
    const std::string out = dir_.File("n-" + sample);
    const ProgramRun run = RunVarlo(
        {"convert", file, "-o", out, "--format", "wav", "--normalize", "--sample", sample});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const WavRead wav = ReadWav(out + "/n.wav");
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAVEX | format);
    // Stops the test on a size mismatch, because the loop indexes both vectors with the same i.
    ASSERT_EQ(wav.samples.size(), record.samples.size());
    float wav_peak = 0;
    for (std::size_t i = 0; i < wav.samples.size(); ++i) {
      EXPECT_NEAR(wav.samples[i], record.samples[i] * factor, tolerance) << i;
      wav_peak = std::max(wav_peak, std::fabs(wav.samples[i]));
    }
    // The peak should land at 32767 / 32768, about 0.99997, which lies between these two bounds.
    EXPECT_LT(wav_peak, 1.0f);
    EXPECT_GT(wav_peak, 0.9999f);
    EXPECT_NE(wav.comment.find("scale=" + lib::ShortestText(factor)), std::string::npos)
        << wav.comment;
  }
}

// The 4 GiB switch itself, on a small record with the limit moved to its data size.
TEST_F(VarloConvert, WavTurnsRf64WhenTheDataPassesTheLimit) {
  const std::string file =
      dir_.Write("small.dat", AgeImage(ScaledSpec(2, 5), PatternWords(2, 100)));
  const RecordedRecord record = CoreRecord(file);
  // 2 channels of 100 frames at 4 bytes a sample: 800 bytes.
  const std::uint64_t data_bytes = 2 * 100 * 4;
  const lib::RecordingFacts facts = FactsOf(file);
  // The limit is inclusive: 800 bytes under a limit of 800 stay plain WAV, and under 799 they turn
  // into RF64.
  for (const auto& [limit, container] : std::vector<std::pair<std::uint64_t, int>>{
           {data_bytes, SF_FORMAT_WAV}, {data_bytes - 1, SF_FORMAT_RF64}}) {
    SCOPED_TRACE(limit);
    const std::string out = dir_.File("limit-" + std::to_string(limit) + ".wav");
    lib::WriterSettings settings;
    settings.wav_data_limit = limit;
    // The writer is driven directly here, in the order Open, Write, Finish. Finish is told the
    // same number of frames that Write was given.
    auto writer = lib::MakeRecordWriter(lib::OutputFormat::kWav, settings);
    ASSERT_TRUE(writer->Open(out, facts)) << writer->error();
    ASSERT_TRUE(writer->Write(record.samples.data(), 100)) << writer->error();
    ASSERT_TRUE(writer->Finish(100)) << writer->error();
    const WavRead wav = ReadWav(out);
    // The type mask leaves only the container and drops the sample encoding.
    EXPECT_EQ(wav.info.format & SF_FORMAT_TYPEMASK, container);
    EXPECT_TRUE(SameBits(wav.samples, record.samples));
    EXPECT_TRUE(wav.has_bext);
  }
  // The real limit stays 65536 bytes below the largest 32-bit value, because the RIFF size counts
  // the file's other chunks along with the data.
  EXPECT_EQ(lib::kWavDataLimit, 0xFFFFFFFFull - 0x10000ull);
}

// The RIFF chunk's size is the file less its own 8-byte chunk header, with frames or
// without, odd data sizes padded; a reader trusts it to find the chunks.
TEST_F(VarloConvert, WavRiffSizeIsTheFileLessEightBytes) {
  // With one channel the data takes 0, 12 and 9 bytes; the 9 bytes of int24 are the odd size that
  // needs a pad byte.
  for (const auto& [frames, sample] :
       std::vector<std::pair<std::size_t, std::string>>{{0, "float"}, {3, "float"}, {3, "int24"}}) {
    SCOPED_TRACE(std::to_string(frames) + " " + sample);
    const std::string name = "frames-" + std::to_string(frames) + sample;
    const std::string file =
        dir_.Write(name + ".dat", AgeImage(ScaledSpec(1, 6), PatternWords(1, frames)));
    const ProgramRun run =
        RunVarlo({"convert", file, "-o", dir_.File(name), "--format", "wav", "--sample", sample});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string bytes = ReadWholeFile(dir_.File(name + "/" + name + ".wav"));
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.size() % 2, 0u);
    // The size is a little-endian 32-bit number right after the four letters RIFF.
    EXPECT_EQ(load_u32_le(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4),
              bytes.size() - 8);
    EXPECT_EQ(ReadWav(dir_.File(name + "/" + name + ".wav")).info.frames,
              static_cast<sf_count_t>(frames));
  }
}

// Parses the stored table and checks it in both time styles against CoreRecord: metadata lines
// starting with '#', then the column names, then one line per frame.
TEST_F(VarloConvert, CsvHasItsMetadataATimeColumnAndOneColumnPerChannel) {
  age::HeaderSpec spec = ScaledSpec(3, 90);
  spec.interval_code = -2;  // 7812.5 samples per second
  const std::string file = dir_.Write("table.dat", AgeImage(spec, PatternWords(3, 2345)));
  const RecordedRecord record = CoreRecord(file);
  for (const char* time : {"relative", "utc"}) {
    SCOPED_TRACE(time);
    const std::string out = dir_.File(std::string("csv-") + time);
    const ProgramRun run =
        RunVarlo({"convert", file, "-o", out, "--format", "csv", "--time", time});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> lines = Lines(ReadWholeFile(out + "/table.csv"));
    const auto comments = static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l[0] == '#'; }));
    // The extra line is the column header. The check must stop the test on failure, because the
    // lines below are reached by index.
    ASSERT_EQ(lines.size(), comments + 2345u + 1);
    EXPECT_NE(lines[1].find("# start: 2021-03-04T05:06:07.000000Z"), std::string::npos);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "# sample_rate: 7812.5"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "# channel: ch1 number=2 identifier=1 gain_code=1 gain=1 "
                        "pos_scale=0.75 neg_scale=1.875"),
              lines.end());
    const bool utc = std::string(time) == "utc";
    EXPECT_EQ(lines[comments], utc ? "time_utc,ch0,ch1,ch2" : "time_s,ch0,ch1,ch2");
    for (std::size_t row = 0; row < 2345; ++row) {
      const std::vector<std::string> fields = Fields(lines[comments + 1 + row]);
      ASSERT_EQ(fields.size(), 4u) << lines[comments + 1 + row];
      if (!utc) {
        // from_chars leaves its target alone when it cannot parse, so -1, which no row expects,
        // makes an unreadable field fail even in row 0.
        double seconds = -1;
        std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), seconds);
        // Exact equality is meant: the text must carry enough digits to read back as the very same
        // double.
        EXPECT_EQ(seconds, static_cast<double>(row) / 7812.5) << fields[0];
      }
      for (std::size_t c = 0; c < 3; ++c) {
        float value = 0;
        std::from_chars(fields[c + 1].data(), fields[c + 1].data() + fields[c + 1].size(), value);
        // Samples are interleaved, so channel c of a row is at row * 3 + c. Comparing bits also
        // tells -0 from 0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(value),
                  std::bit_cast<std::uint32_t>(record.samples[row * 3 + c]))
            << fields[c + 1];
      }
    }
    // The first data row is at comments + 1, so this is row 1, at 1 / 7812.5 = 0.000128 s, a whole
    // 128 microseconds that six decimals hold exactly.
    const std::vector<std::string> second = Fields(lines[comments + 2]);
    EXPECT_EQ(second[0], utc ? "2021-03-04T05:06:07.000128Z" : "0.000128");
    EXPECT_EQ(Fields(lines[comments + 1])[0], utc ? "2021-03-04T05:06:07.000000Z" : "0");
  }
}

TEST_F(VarloConvert, ParallelJobsStoreTheSameFilesAsOne) {
  std::vector<std::string> files;
  for (int seed = 1; seed <= 5; ++seed) {
    files.push_back(Synth("s" + std::to_string(seed) + ".dat",
                          {"--seed", std::to_string(seed), "--seconds", "4"}));
  }
  // Three copies of one recording share a record name and must take -2 and -3 in input order.
  for (const char* copy : {"s3-copy-a.dat", "s3-copy-b.dat"}) {
    // files[2] is s3.dat, made with seed 3.
    fs::copy_file(files[2], dir_.File(copy));
    files.push_back(dir_.File(copy));
  }
  age::HeaderSpec refused;
  refused.channel_count = 17;
  // Must stay the last input: the check of the error lines finds it with files.back().
  files.push_back(dir_.Write("refused.dat", AgeImage(refused, {})));

  for (const char* format : {"rec", "wav", "csv", "h5"}) {
    SCOPED_TRACE(format);
    // Keyed by the number of jobs, then by file name, with the file's bytes as the value.
    std::map<std::string, std::map<std::string, std::string>> stored;
    std::map<std::string, std::string> listing;
    std::map<std::string, std::vector<std::string>> said;  // stderr's lines, sorted
    for (const char* jobs : {"1", "4"}) {
      const std::string out = dir_.File(std::string(format) + "-j" + jobs);
      std::vector<std::string> arguments = {"convert", "-j", jobs,     "--format", format,
                                            "-o",      out,  "--name", "record"};
      arguments.insert(arguments.end(), files.begin(), files.end());
      const ProgramRun run = RunVarlo(arguments);
      EXPECT_EQ(run.exit_code, 1);  // the refused file
      // Parallel jobs may report in a different order, so the error lines are sorted before they
      // are compared. The listing on stdout is not sorted: its order has to match the run with one
      // job.
      said[jobs] = Lines(run.err);
      std::sort(said[jobs].begin(), said[jobs].end());
      // One failure, and for WAV the samples beyond full scale of each stored file.
      EXPECT_EQ(said[jobs].size(), std::string(format) == "wav" ? files.size() : 1u) << run.err;
      // Counted separately because for WAV the total of 8 lines, 7 stored files and one refused,
      // would not show which line belongs to which file.
      EXPECT_EQ(std::count_if(said[jobs].begin(), said[jobs].end(),
                              [&](const std::string& line) {
                                return line.rfind("varlo: " + files.back() + ": ", 0) == 0;
                              }),
                1)
          << run.err;
      std::string text = run.out;
      // The two runs write to different directories, so the path is replaced by a fixed word to
      // make their listings comparable.
      for (std::size_t at; (at = text.find(out)) != std::string::npos;)
        text.replace(at, out.size(), "OUT");
      listing[jobs] = text;
      for (const std::string& name : DirectoryNames(out)) {
        stored[jobs][name] = ReadWholeFile(out + "/" + name);
      }
    }
    // 8 inputs less the refused one; a name used twice would leave fewer than 7 files.
    EXPECT_EQ(stored["1"].size(), files.size() - 1);
    EXPECT_TRUE(stored["1"] == stored["4"]);
    EXPECT_EQ(listing["1"], listing["4"]);
    EXPECT_EQ(said["1"], said["4"]);
    const std::string base = "1003_20240501T120000Z";
    EXPECT_NE(listing["1"].find("s3.dat -> OUT/" + base + "."), std::string::npos) << listing["1"];
    EXPECT_NE(listing["1"].find("s3-copy-a.dat -> OUT/" + base + "-2."), std::string::npos);
    EXPECT_NE(listing["1"].find("s3-copy-b.dat -> OUT/" + base + "-3."), std::string::npos);
  }
}

// Interrupted, or aborted (SIGABRT, as std::terminate raises), a conversion leaves no
// temporary, however long the output directory's path: a header and endless frames from a
// pipe, so that the signal always comes mid-write.
TEST_F(VarloConvert, AnInterruptedConversionLeavesNoTemporaryWhateverThePathsLength) {
  // Each step adds 201 characters until the path exceeds 1100. The length is spread over several
  // folders because Linux limits a single name to 255 bytes.
  std::string deep_base = dir_.File("out");
  while (deep_base.size() <= 1100) deep_base += "/" + std::string(200, 'd');
  const std::string header =
      ReadWholeFile(dir_.Write("header.dat", AgeImage(ScaledSpec(2, 91), {})));
  for (const int signal_number : {SIGINT, SIGABRT}) {
    for (const char* format : {"h5", "rec", "csv"}) {
      SCOPED_TRACE(std::string(format) + " " + strsignal(signal_number));
      // A directory for each signal and format, so that the temporary waited for, and the empty
      // listing at the end, belong to this run alone.
      const std::string deep = deep_base + "/" + format + "-" + std::to_string(signal_number);
      fs::create_directories(deep);
      RunningVarlo run({"convert", "-", "-o", deep, "--format", format}, &header);
      // The signal is sent only once the temporary exists; sent earlier, it would find nothing to
      // clean up and the check would prove nothing.
      ASSERT_TRUE(WaitForTemporary(deep));
      run.Signal(signal_number);
      const int status = run.Wait();
      // The process has to die of the signal itself rather than exit with a status, so that its
      // parent can see that it was interrupted.
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
      // An empty directory rules out a finished file as well as a temporary one.
      EXPECT_EQ(DirectoryNames(deep), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace varlo::testing
