/*
 * Runs the AGE converter on images built in memory or on disk and compares what the host received,
 * bit for bit, with values computed from the same words. A typical test turns a header spec and
 * pattern words into an image, converts it from a source or a path, then checks the call log, the
 * record header and the returned result. Small sources stand between image and converter where
 * reads must be counted or a size claimed that the bytes do not back. Tests that loop over cases
 * share one converter and one host, so each round assigns a fresh host before setting its answers.
 */
#include "convert/age_file_converter.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "age/age_writer.hpp"
#include "bytes/le_bytes.hpp"
#include "record/record_header.hpp"
#include "support/age_fixture.hpp"
#include "support/recording_host.hpp"

namespace varlo::convert {
namespace {

using Bits = std::uint32_t;
using testing::AgeImage;
using testing::PatternWords;
using testing::RecordingHost;
using testing::TempDir;

// Every channel gets its own pair, with opposite signs, so that a value scaled with the
// wrong channel's factor or the wrong one of the two shows.
age::HeaderSpec IntegerSpec(int nch, std::uint8_t sample_format = 0) {
  age::HeaderSpec spec;
  spec.channel_count = static_cast<std::int8_t>(nch);
  spec.sample_format = sample_format;
  // All kMaxChannels entries are filled, whatever nch is. Channel 0 gets 0.5 and -0.25, channel 2
  // gets 2.5 and -2.25.
  for (std::size_t j = 0; j < age::kMaxChannels; ++j) {
    spec.channels[j].pos_scale = 0.5f + static_cast<float>(j);
    spec.channels[j].neg_scale = -0.25f - static_cast<float>(j);
  }
  return spec;
}

// What the host must receive for the first `frames` frames of the words.
std::vector<Bits> ScaledBits(const age::HeaderSpec& spec, const std::vector<Bits>& words,
                             std::size_t frames) {
  const auto nch = static_cast<std::size_t>(spec.channel_count);
  std::vector<Bits> bits;
  // Words are interleaved by channel, so word i belongs to channel i % nch: with three channels,
  // word 7 is channel 1 of frame 2. The words must hold at least frames * nch entries.
  for (std::size_t i = 0; i < frames * nch; ++i) {
    const age::ChannelSpec& channel = spec.channels[i % nch];
    // ScaleSample itself supplies the expected value, so a mismatch points to a wrong word,
    // channel or factor on the way through the converter and not to the formula.
    bits.push_back(std::bit_cast<Bits>(
        ScaleSample(static_cast<std::int32_t>(words[i]), channel.pos_scale, channel.neg_scale)));
  }
  return bits;
}

// Bits are compared because float equality would call a NaN different from itself and would not
// tell -0 from +0.
std::vector<Bits> ReceivedBits(const testing::RecordedRecord& record) {
  std::vector<Bits> bits;
  for (float value : record.samples) bits.push_back(std::bit_cast<Bits>(value));
  return bits;
}

// The texts must match what RecordingHost logs. The whole log is compared, so a batch call, a
// second CreateRecord or an extra empty piece would fail a test.
std::vector<std::string> ExpectedCalls(const std::vector<std::int32_t>& pieces) {
  std::vector<std::string> calls = {"CreateRecord"};
  for (std::int32_t n : pieces) calls.push_back("WriteSamples " + std::to_string(n));
  return calls;
}

std::int32_t StartTimeField(const record::HeaderBytes& header) {
  return load_i32_le(&header[record::kStartTime]);
}
// The count takes 64 bits in the record header; it is loaded unsigned and turned signed to compare
// with the frame counts in FileResult.
std::int64_t SampleCountField(const record::HeaderBytes& header) {
  return static_cast<std::int64_t>(load_u64_le(&header[record::kSampleCount]));
}

// Gives the fixed-size form in which the converter returns names: the text from the left, blanks
// up to the full size, and no terminator. Longer text is cut.
OutputName Padded(std::string_view text) {
  OutputName name;
  name.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), name.size()), name.begin());
  return name;
}
// The name expected when a file is turned away before the host sees it, when the host refuses the
// record, and when the host writes no name.
const OutputName kBlankName = Padded("");

// Counts what the converter takes from a source.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(ByteSource& inner) : inner_(inner) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    ++reads;
    const std::size_t got = inner_.Read(buffer);
    // Counts the bytes delivered, not the bytes asked for, so a short read adds just what arrived.
    bytes_read += got;
    return got;
  }
  std::optional<std::int64_t> Size() override { return inner_.Size(); }

  std::size_t reads = 0;
  std::size_t bytes_read = 0;

 private:
  ByteSource& inner_;
};

// An image whose size is claimed rather than held: the reads end where the bytes do.
class ClaimedSizeSource final : public ByteSource {
 public:
  // The size is reported as given and is not checked against the bytes. A size larger than they
  // are makes the reads come up short, and nullopt plays a source that cannot tell its size.
  ClaimedSizeSource(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> size)
      : inner_(bytes), size_(size) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override { return inner_.Read(buffer); }
  std::optional<std::int64_t> Size() override { return size_; }

 private:
  MemorySource inner_;
  std::optional<std::int64_t> size_;
};

// Google Test builds a new fixture for each test, so converter, host and folder are shared between
// the rounds of one test but not between tests.
class AgeFileConverterTest : public ::testing::Test {
 protected:
  // The converter holds a whole piece buffer; keep it off the stack.
  std::unique_ptr<AgeFileConverter> converter = std::make_unique<AgeFileConverter>();
  RecordingHost host;
  TempDir dir;
};

struct PieceCase {
  std::size_t frames;
  std::size_t trailing_bytes;  // less than a frame, never read
  std::vector<std::int32_t> pieces;
};

TEST_F(AgeFileConverterTest, SendsPiecesOfAtMost2000FramesAndNeverReadsAPartialFrame) {
  // Three channels make a frame of 12 bytes, so up to 11 trailing bytes stay short of one. 4500
  // frames go out as 2000 + 2000 + 500, and 4000 end with a full piece and no empty one after it.
  // Zero frames still give the host one call with an empty block.
  const std::vector<PieceCase> cases = {
      {0, 0, {0}},
      {0, 11, {0}},
      {1, 0, {1}},
      {1999, 1, {1999}},
      {2000, 0, {2000}},
      {2001, 5, {2000, 1}},
      {4000, 0, {2000, 2000}},
      {4500, 7, {2000, 2000, 500}},
  };
  const age::HeaderSpec spec = IntegerSpec(3);
  for (const PieceCase& c : cases) {
    const std::string label =
        std::to_string(c.frames) + " frames + " + std::to_string(c.trailing_bytes) + " bytes";
    // The frame count doubles as the seed, so samples left over from the previous case would not
    // match this one.
    const std::vector<Bits> words = PatternWords(3, c.frames, static_cast<std::uint32_t>(c.frames));
    const std::vector<std::uint8_t> image = AgeImage(spec, words, c.trailing_bytes);
    const std::string path = dir.Write("pieces.dat", image);

    // Both entry points must behave alike; reads can be counted just for the memory source, and a
    // leaked handle can show just for the file.
    for (const bool from_file : {true, false}) {
      SCOPED_TRACE(label + (from_file ? ", from a file" : ", from memory"));
      host = RecordingHost{};
      MemorySource memory(image);
      CountingSource counting(memory);
      const FileResult result = from_file ? converter->ConvertAgeFile(path, host)
                                          : converter->ConvertAgeSource(counting, host);

      EXPECT_EQ(host.calls, ExpectedCalls(c.pieces));
      EXPECT_EQ(result.outcome, FileOutcome::kConverted);
      EXPECT_FALSE(result.import_failed);
      EXPECT_EQ(result.trimmed_name(), "record");
      EXPECT_EQ(result.frames, static_cast<std::int64_t>(c.frames));
      EXPECT_EQ(result.frames_sent, static_cast<std::int64_t>(c.frames));
      // An ASSERT and not an EXPECT, because the lines below index records[0].
      ASSERT_EQ(host.records.size(), 1u);
      EXPECT_EQ(SampleCountField(host.records[0].header), static_cast<std::int64_t>(c.frames));
      EXPECT_EQ(host.records[0].channels, 3);
      EXPECT_EQ(ReceivedBits(host.records[0]), ScaledBits(spec, words, c.frames));
      if (from_file) {
        EXPECT_FALSE(testing::FileIsOpenInProcess(path));
      } else {
        // The header in one transfer, then one per piece; the trailing bytes stay unread.
        const std::size_t data_pieces = c.frames == 0 ? 0 : c.pieces.size();
        // An empty file takes the header read alone: its one empty piece is sent without asking
        // the source for data.
        EXPECT_EQ(counting.reads, 1 + data_pieces);
        // For 4500 frames and 7 trailing bytes this is the header plus 54000; reading the tail
        // would make it 54007.
        EXPECT_EQ(counting.bytes_read, age::kHeaderSize + 12 * c.frames);
      }
    }
  }
}

TEST_F(AgeFileConverterTest, FilesWithoutAReadableHeaderReachNoHostService) {
  struct Case {
    const char* name;
    std::optional<std::size_t> size;  // nullopt: no file at all
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt}, {"empty", 0}, {"1000 bytes", 1000}, {"2047 bytes", 2047}};
  // The full image is valid, and the cases take prefixes of it, so length alone decides the
  // outcome.
  const std::vector<std::uint8_t> image = AgeImage(IntegerSpec(1), PatternWords(1, 10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A case without a size is named but not written, which gives kCannotOpen; an existing file of
    // 0 bytes opens and gives kShorterThanHeader.
    const std::string path =
        c.size ? dir.Write(c.name, std::span(image).first(*c.size)) : dir.File(c.name);
    host = RecordingHost{};
    const FileResult result = converter->ConvertAgeFile(path, host);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(result.import_failed);
    EXPECT_EQ(result.name, kBlankName);
    EXPECT_EQ(result.outcome, c.size ? FileOutcome::kShorterThanHeader : FileOutcome::kCannotOpen);
    if (c.size) {
      EXPECT_FALSE(testing::FileIsOpenInProcess(path));
    }
  }
}

TEST_F(AgeFileConverterTest, ASourceWhoseSizeCannotBeTakenIsRefusedBeforeTheHostSeesIt) {
  const std::vector<std::uint8_t> image = AgeImage(IntegerSpec(2), PatternWords(2, 10));
  // The bytes form a valid image, so the missing size is the one ground for refusal.
  ClaimedSizeSource source(image, std::nullopt);
  const FileResult result = converter->ConvertAgeSource(source, host);
  EXPECT_TRUE(host.calls.empty());
  EXPECT_FALSE(result.import_failed);
  EXPECT_EQ(result.name, kBlankName);
  EXPECT_EQ(result.outcome, FileOutcome::kSizeUnknown);
}

TEST_F(AgeFileConverterTest, HeadersOutsideTheTranslatableRangeReachNoHostService) {
  struct Case {
    std::int8_t channel_count;
    std::int8_t interval_code;
    const char* reason_names;
  };
  // Each row breaks one of the two fields and keeps the other in range, so the expected outcome is
  // unambiguous. The values lie just outside 1 to 16 channels and interval codes -2 to 5, or at
  // the far ends of a signed byte, where a check done unsigned or on one side would slip.
  const std::vector<Case> cases = {
      {0, 1, "channel count"},    {17, 1, "channel count"},   {-128, 1, "channel count"},
      {-1, 1, "channel count"},   {1, -3, "interval code"},   {1, 6, "interval code"},
      {16, 127, "interval code"}, {3, -128, "interval code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("channel count " + std::to_string(c.channel_count) + ", interval code " +
                 std::to_string(c.interval_code));
    age::HeaderSpec spec = IntegerSpec(1);
    spec.channel_count = c.channel_count;
    spec.interval_code = c.interval_code;
    const std::string path = dir.Write("bad.dat", AgeImage(spec, PatternWords(1, 64)));
    host = RecordingHost{};
    const FileResult result = converter->ConvertAgeFile(path, host);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(result.import_failed);
    EXPECT_EQ(result.name, kBlankName);
    // Comparing with a std::string compares the text; two char pointers would compare addresses.
    // The same text picks the outcome here and must also appear in the reason below.
    EXPECT_EQ(result.outcome, c.reason_names == std::string("channel count")
                                  ? FileOutcome::kBadChannelCount
                                  : FileOutcome::kBadIntervalCode);
    EXPECT_NE(result.reason.find(c.reason_names), std::string::npos) << result.reason;
    EXPECT_FALSE(testing::FileIsOpenInProcess(path));
  }
}

TEST_F(AgeFileConverterTest, TheEdgesOfTheTranslatableRangeConvert) {
  // The four corners of the accepted range, the counterpart of the refused values in the test
  // above. Five frames keep each one to a single piece.
  for (const int nch : {1, 16}) {
    for (const int interval : {-2, 5}) {
      SCOPED_TRACE("channels " + std::to_string(nch) + ", interval code " +
                   std::to_string(interval));
      age::HeaderSpec spec = IntegerSpec(nch);
      spec.interval_code = static_cast<std::int8_t>(interval);
      const std::vector<Bits> words = PatternWords(static_cast<std::size_t>(nch), 5);
      const std::vector<std::uint8_t> image = AgeImage(spec, words);
      MemorySource source(image);
      host = RecordingHost{};
      const FileResult result = converter->ConvertAgeSource(source, host);
      EXPECT_EQ(result.outcome, FileOutcome::kConverted);
      EXPECT_EQ(host.calls, ExpectedCalls({5}));
      ASSERT_EQ(host.records.size(), 1u);
      EXPECT_EQ(ReceivedBits(host.records[0]), ScaledBits(spec, words, 5));
    }
  }
}

// The two answers are what the host returns; the name and outcome are what the converter must make
// of them.
struct RefusalCase {
  const char* name;
  std::int32_t create_answer;
  std::vector<std::int32_t> write_answers;
  OutputName expected_name;
  FileOutcome outcome;
};

TEST_F(AgeFileConverterTest, ARefusalMarksTheImportFailedButEveryPieceIsStillSent) {
  // Any nonzero answer is a refusal, whatever its sign. When both the record and its pieces are
  // refused, the record decides the outcome. RecordingHost writes "record" into the buffer even
  // when it refuses, so the blank name shows that the converter drops the text of a refused
  // record.
  const std::vector<RefusalCase> cases = {
      {"record refused", 1, {}, kBlankName, FileOutcome::kRecordRefused},
      {"first of three pieces refused", 0, {1}, Padded("record"), FileOutcome::kSamplesRefused},
      {"last piece refused with -1", 0, {0, 0, -1}, Padded("record"), FileOutcome::kSamplesRefused},
      {"record and pieces refused", -7, {2, 2, 2}, kBlankName, FileOutcome::kRecordRefused},
  };
  const age::HeaderSpec spec = IntegerSpec(3);
  const std::vector<Bits> words = PatternWords(3, 4500);
  const std::vector<std::uint8_t> image = AgeImage(spec, words);
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    host = RecordingHost{};
    // The answers go in after the reset above, which would otherwise wipe them.
    host.create_answer = c.create_answer;
    host.write_answers = c.write_answers;
    MemorySource source(image);
    const FileResult result = converter->ConvertAgeSource(source, host);
    EXPECT_EQ(host.calls, ExpectedCalls({2000, 2000, 500}));
    EXPECT_TRUE(result.import_failed);
    EXPECT_EQ(result.name, c.expected_name);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.frames_sent, 4500);
    // The fake host keeps a record it refused, so the samples sent after the refusal can still be
    // checked.
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(ReceivedBits(host.records[0]), ScaledBits(spec, words, 4500));
  }
}

TEST_F(AgeFileConverterTest, TheNameIsTheHostsTextWithoutTrailingBlanksCutTo128) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string long_name;
  while (long_name.size() < 512) long_name += letters;
  // Fifteen runs of 36 characters make 540, cut here to the 512 the host has room for.
  long_name.resize(512);
  struct Case {
    const char* name;
    std::string written;  // what the host writes into the 512 blanks
    std::string expected;
  };
  // The explicit lengths keep the embedded NULs, which a plain literal would end at. The 18 bytes
  // of the inner-bytes case lose two trailing blanks and leave 16, with the leading blanks and the
  // NUL intact.
  const std::vector<Case> cases = {
      {"200 characters", long_name.substr(0, 200), long_name.substr(0, 128)},
      {"512 characters", long_name, long_name.substr(0, 128)},
      {"128 characters, then blanks", long_name.substr(0, 128) + "   ", long_name.substr(0, 128)},
      {"nothing written", "", ""},
      {"trailing blanks", "name   ", "name"},
      {"inner bytes kept", std::string("  lead\0mid\tend \xE9  ", 18),
       std::string("  lead\0mid\tend \xE9", 16)},
      {"a trailing NUL is no blank", std::string("name\0", 5), std::string("name\0", 5)},
  };
  // One converter for all cases: each file starts from a blank buffer again.
  const std::vector<std::uint8_t> image = AgeImage(IntegerSpec(1), PatternWords(1, 3));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host = RecordingHost{};
    host.record_name = c.written;
    MemorySource source(image);
    const FileResult result = converter->ConvertAgeSource(source, host);
    EXPECT_EQ(result.outcome, FileOutcome::kConverted);
    EXPECT_FALSE(result.import_failed);
    // Compares the full field, padding included, and by size, since a C string comparison would
    // stop at the first NUL.
    EXPECT_EQ(std::string(result.name.data(), result.name.size()),
              std::string(Padded(c.expected).data(), kOutputNameSize));
  }
}

TEST_F(AgeFileConverterTest, FloatModePassesTheFileBytesAndEveryOtherFormatScales) {
  // Bit patterns that any float arithmetic on the way would change.
  const std::vector<Bits> specials = {0x7FC12345u, 0x7F800001u, 0xFFFFFFFFu, 0x80000000u,
                                      0x7F800000u, 0xFF800000u, 0x00000001u, 0x807FFFFFu};
  // One frame more than a full piece, so that both a full and a short piece carry special values.
  std::vector<Bits> words = PatternWords(3, 2001);
  // Every fifth word is replaced. As 5 and 3 share no factor and there are eight specials, each
  // special value lands in each of the three channels.
  for (std::size_t i = 0; i < words.size(); i += 5) words[i] = specials[(i / 5) % specials.size()];

  struct Case {
    std::uint8_t sample_format;
    bool float_mode;
  };
  // Float mode needs exactly 0xFF. The other values include its neighbour 0xFE and both sides of
  // the sign bit, which a test for negative or nonzero would take for float.
  for (const Case c : {Case{0xFF, true}, Case{0x00, false}, Case{0x7F, false}, Case{0xFE, false},
                       Case{0x01, false}, Case{0x80, false}}) {
    SCOPED_TRACE("sample format " + std::to_string(c.sample_format));
    const age::HeaderSpec spec = IntegerSpec(3, c.sample_format);
    const std::vector<std::uint8_t> image = AgeImage(spec, words);
    MemorySource source(image);
    host = RecordingHost{};
    const FileResult result = converter->ConvertAgeSource(source, host);
    EXPECT_EQ(host.calls, ExpectedCalls({2000, 1}));
    EXPECT_EQ(result.outcome, FileOutcome::kConverted);
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(ReceivedBits(host.records[0]), c.float_mode ? words : ScaledBits(spec, words, 2001));
  }
}

TEST_F(AgeFileConverterTest, TheRecordHeaderCarriesTheClippedStartTimeAndTheSampleCount) {
  struct Case {
    std::int16_t year, month, day, hour, minute, second;
    std::int32_t start_time;
  };
  // The start time is in seconds since 1970, reduced to 32 bits, read as signed, and raised to 0
  // when negative. 2106-02-07 06:28:16 is exactly 2^32 seconds, so one second later comes out as
  // 1.
  const std::vector<Case> cases = {
      {1970, 1, 1, 0, 0, 0, 0},
      {1970, 1, 1, 0, 0, 1, 1},
      {1969, 12, 31, 23, 59, 59, 0},  // -1 is clipped
      {1950, 6, 1, 12, 0, 0, 0},
      {2024, 1, 1, 0, 0, 0, 1704067200},
      {2038, 1, 19, 3, 14, 7, 2147483647},
      {2038, 1, 19, 3, 14, 8, 0},  // wraps to -2^31, then clipped
      {2106, 2, 7, 6, 28, 17, 1},  // counted modulo 2^32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute) + ":" + std::to_string(c.second));
    age::HeaderSpec spec = IntegerSpec(2);
    spec.year = c.year;
    spec.month = c.month;
    spec.day = c.day;
    spec.hour = c.hour;
    spec.minute = c.minute;
    spec.second = c.second;
    // Seven frames of 8 bytes and 3 bytes over: the sample count must round down to 7.
    const std::vector<std::uint8_t> image = AgeImage(spec, PatternWords(2, 7), 3);
    MemorySource source(image);
    host = RecordingHost{};
    converter->ConvertAgeSource(source, host);
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(StartTimeField(host.records[0].header), c.start_time);
    EXPECT_EQ(SampleCountField(host.records[0].header), 7);
    // What record_header() returns after a conversion must be the very bytes the host was given.
    EXPECT_EQ(host.records[0].header, converter->record_header());
  }
}

TEST_F(AgeFileConverterTest, AConverterCarriesNothingFromOneFileToTheNext) {
  const age::HeaderSpec first_spec = IntegerSpec(3);
  // The first file is larger in every respect: 2500 frames fill the piece buffer, three channels
  // set their factors, and the host supplies a name. The second has one channel, nine frames,
  // other factors and no name, so anything left over would show.
  const std::vector<std::uint8_t> first = AgeImage(first_spec, PatternWords(3, 2500));
  age::HeaderSpec second_spec = IntegerSpec(1);
  second_spec.channels[0].pos_scale = 1000.0f;
  second_spec.channels[0].neg_scale = 0.001f;
  const std::vector<Bits> second_words = PatternWords(1, 9, 5);
  const std::vector<std::uint8_t> second = AgeImage(second_spec, second_words);

  host.record_name = "first";
  MemorySource first_source(first);
  EXPECT_EQ(converter->ConvertAgeSource(first_source, host).trimmed_name(), "first");

  host = RecordingHost{};
  host.record_name = "";  // this host writes no name
  MemorySource second_source(second);
  const FileResult result = converter->ConvertAgeSource(second_source, host);
  EXPECT_EQ(result.name, kBlankName);
  EXPECT_EQ(host.calls, ExpectedCalls({9}));
  ASSERT_EQ(host.records.size(), 1u);
  EXPECT_EQ(host.records[0].channels, 1);
  EXPECT_EQ(ReceivedBits(host.records[0]), ScaledBits(second_spec, second_words, 9));
}

struct ShrinkCase {
  const char* name;
  std::uintmax_t size_after_first_piece;
  std::vector<std::int32_t> pieces;
};

TEST_F(AgeFileConverterTest, AFileThatShrinksWhileReadDeliversTheWholeFramesReadThenFails) {
  constexpr std::uintmax_t kFrame = 8;  // two channels
  constexpr std::uintmax_t kHeader = age::kHeaderSize;
  // Each file starts with 4500 frames and is cut after 2000 have been read. In the first case 700
  // whole frames remain and are sent, and the 3 bytes after them are dropped. Where no whole frame
  // remains, no empty block follows, since a piece has already gone out.
  const std::vector<ShrinkCase> cases = {
      {"700 frames and 3 bytes left", kHeader + kFrame * 2700 + 3, {2000, 700}},
      {"nothing left after the first piece", kHeader + kFrame * 2000, {2000}},
      {"part of a frame left", kHeader + kFrame * 2000 + 5, {2000}},
      {"shorter than the header", 100, {2000}},
  };
  const age::HeaderSpec spec = IntegerSpec(2);
  const std::vector<Bits> words = PatternWords(2, 4500);
  const std::vector<std::uint8_t> image = AgeImage(spec, words);
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, because the previous round cut the file short.
    const std::string path = dir.Write("shrinks.dat", image);
    host = RecordingHost{};
    // The hook runs inside the first WriteSamples call, while the converter is between two reads,
    // so the size has already been taken and the next read meets the shortened file.
    host.on_write = [&](std::int32_t call) {
      if (call == 0) std::filesystem::resize_file(path, c.size_after_first_piece);
    };
    const FileResult result = converter->ConvertAgeFile(path, host);
    EXPECT_EQ(host.calls, ExpectedCalls(c.pieces));
    EXPECT_TRUE(result.import_failed);
    EXPECT_EQ(result.outcome, FileOutcome::kReadFailed);
    EXPECT_EQ(result.trimmed_name(), "record");
    // The frame count stays as measured at the start, as does the record header the host already
    // holds; frames_sent tells how far the conversion got.
    EXPECT_EQ(result.frames, 4500);
    std::int64_t sent = 0;
    for (std::int32_t n : c.pieces) sent += n;
    EXPECT_EQ(result.frames_sent, sent);
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(SampleCountField(host.records[0].header), 4500);
    EXPECT_EQ(ReceivedBits(host.records[0]),
              ScaledBits(spec, words, static_cast<std::size_t>(sent)));
    EXPECT_FALSE(testing::FileIsOpenInProcess(path));
  }
}

TEST_F(AgeFileConverterTest, ClaimedSizesGiveTheTrueSampleCountAndTheFramesThatArrive) {
  struct Case {
    int nch;
    std::int64_t claimed_size;
    std::int64_t frames;
    std::size_t held_frames;  // what the image holds; the reads come up short after them
  };
  constexpr std::int64_t kHeader = age::kHeaderSize;
  // Sixteen channels make 64-byte frames, so 2^31 bytes are 2^25 frames. The second size gives
  // 2^32 + 5 frames, which 32 bits would reduce to 5; its 3 extra bytes must not count.
  const std::vector<Case> cases = {
      {16, kHeader + (std::int64_t{1} << 31), std::int64_t{1} << 25, 100},
      {1, kHeader + 4 * ((std::int64_t{1} << 32) + 5) + 3, (std::int64_t{1} << 32) + 5, 100},
      // A first read without a whole frame still hands the host its one empty block, as
      // an empty file does.
      {3, kHeader + 12 * 50, 50, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.claimed_size) + " bytes");
    const age::HeaderSpec spec = IntegerSpec(c.nch);
    const std::vector<Bits> words = PatternWords(static_cast<std::size_t>(c.nch), c.held_frames);
    std::vector<std::uint8_t> image = AgeImage(spec, words);
    image.push_back(0x5A);  // part of one more frame, never handed on
    ClaimedSizeSource source(image, c.claimed_size);
    host = RecordingHost{};
    const FileResult result = converter->ConvertAgeSource(source, host);
    EXPECT_EQ(result.frames, c.frames);
    ASSERT_EQ(host.records.size(), 1u);
    EXPECT_EQ(SampleCountField(host.records[0].header), c.frames);
    // One piece of 100, 100 or 0 frames, and nothing after it: a short read ends the file although
    // the claimed size promises more.
    EXPECT_EQ(host.calls, ExpectedCalls({static_cast<std::int32_t>(c.held_frames)}));
    EXPECT_EQ(ReceivedBits(host.records[0]), ScaledBits(spec, words, c.held_frames));
    EXPECT_EQ(result.outcome, FileOutcome::kReadFailed);
    EXPECT_TRUE(result.import_failed);
  }
}

// A source of any claimed size whose reads cost nothing: the bytes are whatever the piece
// buffer held, which float mode passes on unchanged. Only the counting matters here.
class EndlessSource final : public ByteSource {
 public:
  EndlessSource(std::span<const std::uint8_t> header, std::int64_t size)
      : header_(header), size_(size) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    // Relies on the converter taking the header in a single read; any later read is answered as
    // sample data.
    if (!header_read_) {
      header_read_ = true;
      return header_.Read(buffer);
    }
    // Reports a full buffer without touching it, which makes billions of frames affordable.
    return buffer.size();
  }
  std::optional<std::int64_t> Size() override { return size_; }

 private:
  MemorySource header_;
  bool header_read_ = false;
  std::int64_t size_;
};

// Counts pieces and frames without keeping them.
class CountingSink final : public RecordSink {
 public:
  // The name buffer is left alone, and 0 accepts the record.
  std::int32_t CreateRecord(std::uint8_t* header, char*) override {
    sample_count = static_cast<std::int64_t>(load_u64_le(header + record::kSampleCount));
    return 0;
  }
  std::int32_t WriteSamples(float*, std::int32_t, std::int32_t frames) override {
    if (frames != 2000) ++pieces_not_full;
    last_piece = frames;
    ++pieces;
    frames_received += frames;
    return 0;
  }

  // The -1 here and in last_piece marks a call that did not come, which 0 could not tell from an
  // empty file.
  std::int64_t sample_count = -1;
  std::int64_t pieces = 0;
  std::int64_t pieces_not_full = 0;
  std::int64_t frames_received = 0;
  std::int32_t last_piece = -1;
};

TEST_F(AgeFileConverterTest, EveryFrameIsDeliveredBeyond2To31Frames) {
  // That is 2147485649 frames, too many for a signed 32-bit counter. They make 1073743 pieces, the
  // last of 1649 frames and the others full.
  constexpr std::int64_t kFrames = (std::int64_t{1} << 31) + 2001;
  // The float format passes words on unscaled, which keeps the run short and makes the undefined
  // buffer contents harmless to the checks.
  const age::HeaderBytes header = age::EncodeHeader(IntegerSpec(1, age::kFloatSampleFormat));
  EndlessSource source(header, std::int64_t{age::kHeaderSize} + 4 * kFrames + 3);
  CountingSink sink;
  const FileResult result = converter->ConvertAgeSource(source, sink);
  EXPECT_EQ(result.outcome, FileOutcome::kConverted);
  EXPECT_EQ(sink.sample_count, kFrames);
  EXPECT_EQ(sink.frames_received, kFrames);
  EXPECT_EQ(result.frames_sent, kFrames);
  EXPECT_EQ(sink.pieces, (kFrames + 1999) / 2000);
  EXPECT_EQ(sink.pieces_not_full, 1);
  EXPECT_EQ(sink.last_piece, kFrames % 2000);
}

TEST_F(AgeFileConverterTest, AFileOfMoreThan4GiBIsMeasuredIn64Bits) {
  // A sparse file: 16 channels of 64-byte frames, 2^26 + 3 of them, just past 4 GiB. Once
  // the size is taken, the file shrinks, so that the test need not read 4 GiB of holes.
  constexpr std::int64_t kFrames = (std::int64_t{1} << 26) + 3;
  const age::HeaderSpec spec = IntegerSpec(16);
  const std::vector<Bits> words = PatternWords(16, 2000);
  // Where holes are not supported, extending the file would really take 4 GiB.
  if (std::filesystem::space(dir.path()).available < (std::uintmax_t{16} << 30)) {
    GTEST_SKIP() << "less than 16 GiB free for a file that may not stay sparse";
  }
  const std::string path = dir.Write("large.dat", AgeImage(spec, words));
  // Extends the file past the 2000 frames written, with 5 bytes of one more frame that must not be
  // counted.
  std::filesystem::resize_file(path,
                               age::kHeaderSize + 64 * static_cast<std::uintmax_t>(kFrames) + 5);
  ASSERT_GT(std::filesystem::file_size(path), std::uintmax_t{1} << 32);
  // Cuts the file back to exactly the 2000 frames already read, so the next read finds nothing:
  // one piece is logged and the outcome is kReadFailed, while the frame count keeps the large
  // value.
  host.on_write = [&](std::int32_t call) {
    if (call == 0) std::filesystem::resize_file(path, age::kHeaderSize + 64 * 2000);
  };

  const FileResult result = converter->ConvertAgeFile(path, host);
  EXPECT_EQ(result.frames, kFrames);
  ASSERT_EQ(host.records.size(), 1u);
  EXPECT_EQ(SampleCountField(host.records[0].header), kFrames);
  EXPECT_EQ(host.calls, ExpectedCalls({2000}));
  EXPECT_EQ(ReceivedBits(host.records[0]), ScaledBits(spec, words, 2000));
  EXPECT_EQ(result.outcome, FileOutcome::kReadFailed);
  EXPECT_FALSE(testing::FileIsOpenInProcess(path));
}

}  // namespace
}  // namespace varlo::convert
