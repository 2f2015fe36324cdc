// `varlo convert` against the core: the stored records are exactly what the conversion hands
// a host, the WAV and CSV files hold the very same samples, and parallel runs store the same
// files as a run with one job.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bytes/le_bytes.hpp"
#include "common/record_naming.hpp"
#include "convert/age_file_converter.hpp"
#include "convert/byte_source.hpp"
#include "record/record_header.hpp"
#include "record_writers.hpp"
#include "run_program.hpp"
#include "support/age_fixture.hpp"
#include "support/recording_host.hpp"

namespace varlo::testing {
namespace {

namespace fs = std::filesystem;

// What the conversion hands a host for the file at `path`.
RecordedRecord CoreRecord(const std::string& path) {
  convert::AgeFileConverter converter;
  RecordingHost host;
  const convert::FileResult result = converter.ConvertAgeFile(path, host);
  EXPECT_EQ(result.outcome, convert::FileOutcome::kConverted) << path;
  EXPECT_EQ(host.records.size(), 1u) << path;
  return host.records.empty() ? RecordedRecord{} : host.records.front();
}

std::string RecBytes(const RecordedRecord& record) {
  std::string bytes(record.header.begin(), record.header.end());
  for (const float value : record.samples) {
    std::uint8_t word[4];
    store_f32_le(word, value);
    bytes.append(reinterpret_cast<const char*>(word), 4);
  }
  return bytes;
}

std::string RecordName(const RecordedRecord& record) {
  return naming::RecordBaseName(record.header);
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

age::HeaderSpec ScaledSpec(std::int8_t channels, std::uint16_t id) {
  age::HeaderSpec spec;
  spec.year = 21;  // 2021
  spec.month = 3;
  spec.day = 4;
  spec.hour = 5;
  spec.minute = 6;
  spec.second = 7;
  spec.channel_count = channels;
  spec.id_number = id;
  spec.free_text = "fixture";
  for (std::size_t k = 0; k < age::kMaxChannels; ++k) {
    spec.channels[k].pos_scale = 0.5f + 0.25f * static_cast<float>(k);
    spec.channels[k].neg_scale = 2.0f - 0.125f * static_cast<float>(k);
    spec.channels[k].gain_code = static_cast<std::uint8_t>(k % 6);
  }
  return spec;
}

class VarloConvert : public ::testing::Test {
 protected:
  std::string Synth(const std::string& name, std::vector<std::string> options) {
    std::vector<std::string> arguments = {"synth", dir_.File(name)};
    arguments.insert(arguments.end(), options.begin(), options.end());
    EXPECT_EQ(RunVarlo(arguments).exit_code, 0);
    return dir_.File(name);
  }

  TempDir dir_;
};

TEST_F(VarloConvert, RecIsExactlyWhatTheConversionHandsItsHost) {
  age::HeaderSpec float_spec = ScaledSpec(2, 78);
  float_spec.sample_format = age::kFloatSampleFormat;  // any bit pattern, NaNs included
  age::HeaderSpec early = ScaledSpec(1, 79);
  early.year = 1960;  // before 1970: the record's start time is 0
  const std::vector<std::string> files = {
      // Pieces of 2000, 2000 and 500 frames; the 7 trailing bytes are not part of any.
      dir_.Write("scaled.dat", AgeImage(ScaledSpec(3, 77), PatternWords(3, 4500), 7)),
      dir_.Write("float.dat", AgeImage(float_spec, PatternWords(2, 2001, 5))),
      dir_.Write("empty.age", AgeImage(ScaledSpec(3, 80), {})),
      dir_.Write("early.dat", AgeImage(early, PatternWords(1, 10))),
  };
  std::vector<std::string> arguments = {"convert"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  arguments.insert(arguments.end(), {"-o", dir_.File("out")});
  const ProgramRun run = RunVarlo(arguments);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.err, "");

  std::vector<std::string> expected_names;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const RecordedRecord record = CoreRecord(file);
    const std::string stored = dir_.File("out/" + RecordName(record) + ".rec");
    EXPECT_EQ(ReadWholeFile(stored), RecBytes(record));
    EXPECT_NE(run.out.find(file + " -> " + stored + "\n"), std::string::npos) << run.out;
    expected_names.push_back(RecordName(record) + ".rec");
  }
  EXPECT_EQ(RecordName(CoreRecord(files[0])), "77_20210304T050607Z");
  EXPECT_EQ(RecordName(CoreRecord(files[3])), "79_19700101T000000Z");
  std::sort(expected_names.begin(), expected_names.end());
  EXPECT_EQ(DirectoryNames(dir_.File("out")), expected_names);  // nothing half-written stays
}

// A record that cannot be stored fails its file alone: one line naming the file and the
// output, exit status 1, nothing half-written left, and the other files still stored.
TEST_F(VarloConvert, AnUnwritableRecordFailsItsFileOnly) {
  const std::string bad = Synth("bad.dat", {"--seed", "1", "--seconds", "1"});
  const std::string good = Synth("good.dat", {"--seed", "2", "--seconds", "1"});
  const std::string bad_name = RecordName(CoreRecord(bad));
  const std::string good_name = RecordName(CoreRecord(good));
  // A directory where the finished file goes.
  for (const std::string& blocker : {bad_name + ".rec"}) {
    SCOPED_TRACE(blocker);
    const std::string out = dir_.File("out-" + blocker);
    fs::create_directories(out + "/" + blocker);
    const ProgramRun run = RunVarlo({"convert", bad, good, "-o", out});
    EXPECT_EQ(run.exit_code, 1);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(
        run.err.rfind("varlo: " + bad + ": cannot write " + out + "/" + bad_name + ".rec: ", 0), 0u)
        << run.err;
    EXPECT_EQ(run.out, good + " -> " + out + "/" + good_name + ".rec\n");
    std::vector<std::string> expected = {blocker, good_name + ".rec"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DirectoryNames(out), expected);
  }
}

struct WavRead {
  SF_INFO info{};
  std::vector<float> samples;
  SF_BROADCAST_INFO bext{};
  bool has_bext = false;
  std::string date;
  std::string comment;
};

WavRead ReadWav(const std::string& path) {
  WavRead read;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &read.info);
  if (file == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return read;
  }
  read.samples.resize(static_cast<std::size_t>(read.info.frames * read.info.channels));
  EXPECT_EQ(sf_readf_float(file, read.samples.data(), read.info.frames), read.info.frames);
  read.has_bext = sf_command(file, SFC_GET_BROADCAST_INFO, &read.bext, sizeof read.bext) == SF_TRUE;
  if (const char* date = sf_get_string(file, SF_STR_DATE)) read.date = date;
  if (const char* comment = sf_get_string(file, SF_STR_COMMENT)) read.comment = comment;
  sf_close(file);
  return read;
}

TEST_F(VarloConvert, WavReadsBackWithTheSameSamplesRateAndStart) {
  struct WavCase {
    std::string file;
    int rate;
    std::uint64_t time_reference;  // samples since midnight at the stored rate
  };
  age::HeaderSpec float_spec = ScaledSpec(2, 78);
  float_spec.sample_format = age::kFloatSampleFormat;
  const std::vector<WavCase> cases = {
      {Synth("int24.dat", {"--channels", "4", "--seconds", "3"}), 1000, 43200ull * 1000},
      {Synth("fast.dat", {"--channels", "3", "--rate", "7812.5", "--format", "float", "--seconds",
                          "1", "--start", "2030-01-02T03:04:05"}),
       7813, 11045ull * 7813},
      {dir_.Write("bits.dat", AgeImage(float_spec, PatternWords(2, 2500, 9))), 1000,
       18367ull * 1000},
  };
  for (const WavCase& c : cases) {
    SCOPED_TRACE(c.file);
    const ProgramRun run = RunVarlo({"convert", c.file, "-o", dir_.File("wav"), "--to", "wav"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const RecordedRecord record = CoreRecord(c.file);
    const WavRead wav = ReadWav(dir_.File("wav/" + RecordName(record) + ".wav"));
    EXPECT_EQ(wav.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(wav.info.samplerate, c.rate);
    EXPECT_EQ(wav.info.channels, record.channels);
    EXPECT_EQ(wav.info.frames, static_cast<sf_count_t>(record.samples.size()) / record.channels);
    EXPECT_TRUE(SameBits(wav.samples, record.samples));

    const std::int32_t start = load_i32_le(&record.header[record::kStartTime]);
    const std::string iso = RecordName(record);  // ..._YYYYMMDDTHHMMSSZ
    const std::string compact = iso.substr(iso.size() - 16);
    ASSERT_TRUE(wav.has_bext);
    EXPECT_EQ(std::string(wav.bext.origination_date, 10),
              compact.substr(0, 4) + "-" + compact.substr(4, 2) + "-" + compact.substr(6, 2));
    EXPECT_EQ(std::string(wav.bext.origination_time, 8),
              compact.substr(9, 2) + ":" + compact.substr(11, 2) + ":" + compact.substr(13, 2));
    EXPECT_EQ(wav.bext.time_reference_low |
                  (static_cast<std::uint64_t>(wav.bext.time_reference_high) << 32),
              c.time_reference)
        << start;
    EXPECT_EQ(wav.date.substr(0, 10), std::string(wav.bext.origination_date, 10));
    EXPECT_EQ(wav.date.back(), 'Z');
  }
  const WavRead fast =
      ReadWav(dir_.File("wav/" + RecordName(CoreRecord(dir_.File("fast.dat"))) + ".wav"));
  EXPECT_NE(fast.comment.find("sample rate 7812.5 Hz"), std::string::npos) << fast.comment;
}

// The 4 GiB switch itself, on a small record with the limit moved to its data size.
TEST_F(VarloConvert, WavTurnsRf64WhenTheDataPassesTheLimit) {
  const std::string file =
      dir_.Write("small.dat", AgeImage(ScaledSpec(2, 5), PatternWords(2, 100)));
  const RecordedRecord record = CoreRecord(file);
  const std::uint64_t data_bytes = 2 * 100 * 4;
  for (const auto& [limit, container] : std::vector<std::pair<std::uint64_t, int>>{
           {data_bytes, SF_FORMAT_WAV}, {data_bytes - 1, SF_FORMAT_RF64}}) {
    SCOPED_TRACE(limit);
    const std::string out = dir_.File("limit-" + std::to_string(limit) + ".wav");
    auto writer = cli::MakeRecordWriter(cli::OutputFormat::kWav, limit);
    ASSERT_TRUE(writer->Open(out, record.header)) << writer->error();
    ASSERT_TRUE(writer->Write(record.samples.data(), 2, 100)) << writer->error();
    ASSERT_TRUE(writer->Finish()) << writer->error();
    const WavRead wav = ReadWav(out);
    EXPECT_EQ(wav.info.format & SF_FORMAT_TYPEMASK, container);
    EXPECT_TRUE(SameBits(wav.samples, record.samples));
    EXPECT_TRUE(wav.has_bext);
  }
  EXPECT_EQ(cli::kWavDataLimit, 0xFFFFFFFFull - 0x10000ull);
}

// The RIFF chunk's size is the file less its own 8-byte chunk header, with frames or
// without; a reader trusts it to find the chunks.
TEST_F(VarloConvert, WavRiffSizeIsTheFileLessEightBytes) {
  for (const std::size_t frames : {std::size_t{0}, std::size_t{3}}) {
    SCOPED_TRACE(frames);
    const std::string name = "frames-" + std::to_string(frames);
    const std::string file =
        dir_.Write(name + ".dat", AgeImage(ScaledSpec(2, 6), PatternWords(2, frames)));
    const ProgramRun run = RunVarlo({"convert", file, "-o", dir_.File(name), "--to", "wav"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string wav = dir_.File(name + "/" + RecordName(CoreRecord(file)) + ".wav");
    const std::string bytes = ReadWholeFile(wav);
    ASSERT_GT(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(load_u32_le(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4),
              bytes.size() - 8);
    EXPECT_EQ(ReadWav(wav).info.frames, static_cast<sf_count_t>(frames));
  }
}

TEST_F(VarloConvert, CsvHasATimeColumnAndOneColumnPerChannel) {
  age::HeaderSpec spec = ScaledSpec(3, 90);
  spec.interval_code = -2;  // 7812.5 samples per second
  const std::string file = dir_.Write("table.dat", AgeImage(spec, PatternWords(3, 2345)));
  const ProgramRun run = RunVarlo({"convert", file, "-o", dir_.File("csv"), "--to", "csv"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const RecordedRecord record = CoreRecord(file);
  const std::vector<std::string> lines =
      Lines(ReadWholeFile(dir_.File("csv/" + RecordName(record) + ".csv")));
  ASSERT_EQ(lines.size(), 2345u + 1);
  EXPECT_EQ(lines[0], "time_s,ch1,ch2,ch3");
  for (std::size_t row = 0; row < 2345; ++row) {
    const std::string& line = lines[row + 1];
    std::vector<std::string> fields;
    for (std::size_t from = 0;;) {
      const std::size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    ASSERT_EQ(fields.size(), 4u) << line;
    double time = -1;
    std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), time);
    EXPECT_EQ(time, static_cast<double>(row) / 7812.5) << line;
    for (std::size_t c = 0; c < 3; ++c) {
      float value = 0;
      std::from_chars(fields[c + 1].data(), fields[c + 1].data() + fields[c + 1].size(), value);
      EXPECT_EQ(std::bit_cast<std::uint32_t>(value),
                std::bit_cast<std::uint32_t>(record.samples[row * 3 + c]))
          << line;
    }
  }
  EXPECT_EQ(lines[1].substr(0, 2), "0,");
  EXPECT_EQ(lines[2].substr(0, 9), "0.000128,");
}

TEST_F(VarloConvert, ParallelJobsStoreTheSameFilesAsOne) {
  std::vector<std::string> files;
  for (int seed = 1; seed <= 5; ++seed) {
    files.push_back(Synth("s" + std::to_string(seed) + ".dat",
                          {"--seed", std::to_string(seed), "--seconds", "4"}));
  }
  // Three copies of one recording share a base name and must take -2 and -3 in input order.
  for (const char* copy : {"s3-copy-a.dat", "s3-copy-b.dat"}) {
    fs::copy_file(files[2], dir_.File(copy));
    files.push_back(dir_.File(copy));
  }
  age::HeaderSpec refused;
  refused.channel_count = 17;
  files.push_back(dir_.Write("refused.dat", AgeImage(refused, {})));

  for (const char* format : {"rec", "wav", "csv"}) {
    SCOPED_TRACE(format);
    std::map<std::string, std::map<std::string, std::string>> stored;
    std::map<std::string, std::string> listing;
    for (const char* jobs : {"1", "4"}) {
      const std::string out = dir_.File(std::string(format) + "-j" + jobs);
      std::vector<std::string> arguments = {"convert", "-j", jobs, "--to", format, "-o", out};
      arguments.insert(arguments.end(), files.begin(), files.end());
      const ProgramRun run = RunVarlo(arguments);
      EXPECT_EQ(run.exit_code, 1);  // the refused file
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
      std::string text = run.out;
      for (std::size_t at; (at = text.find(out)) != std::string::npos;)
        text.replace(at, out.size(), "OUT");
      listing[jobs] = text;
      for (const std::string& name : DirectoryNames(out)) {
        stored[jobs][name] = ReadWholeFile(out + "/" + name);
      }
    }
    EXPECT_EQ(stored["1"].size(), files.size() - 1);
    EXPECT_TRUE(stored["1"] == stored["4"]);
    EXPECT_EQ(listing["1"], listing["4"]);
    const std::string base = "1003_20240501T120000Z";
    EXPECT_NE(listing["1"].find("s3.dat -> OUT/" + base + "."), std::string::npos) << listing["1"];
    EXPECT_NE(listing["1"].find("s3-copy-a.dat -> OUT/" + base + "-2."), std::string::npos);
    EXPECT_NE(listing["1"].find("s3-copy-b.dat -> OUT/" + base + "-3."), std::string::npos);
  }
}

}  // namespace
}  // namespace varlo::testing
