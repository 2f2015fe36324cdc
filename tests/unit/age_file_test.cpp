// The reader against the per-sample rule and against what the plug-in's driver hands its
// host: every kernel path, windows that reach the edges of the file, selections that
// reorder and repeat channels. Then the inspection's outcome for each kind of input, and
// the reads that come up short or are refused.
#include "convert/age_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "age/age_writer.hpp"
#include "bytes/le_bytes.hpp"
#include "convert/age_file_converter.hpp"
#include "record/record_header.hpp"
#include "support/age_fixture.hpp"
#include "support/recording_host.hpp"

namespace varlo::convert {
namespace {

using Bits = std::uint32_t;
using testing::AgeImage;
using testing::TempDir;

// What a buffer holds where the reader must not write.
constexpr Bits kUntouched = 0xEEEEEEEEu;
// Extra words at the end of a read buffer, prefilled like the rest. A write past the last
// asked-for frame lands here and shows up as a changed word instead of corrupting the heap
// unnoticed.
constexpr std::size_t kGuardWords = 8;
// Compared by its bits, so the payload 0x1234 has to survive as well as the NaN itself. It serves
// both as a factor and, by value, as one of the sample words.
constexpr Bits kQuietNanWithPayload = 0x7FC01234u;

// Goes through the bits because NaN payloads and the sign of zero must come through intact. The
// comparisons below turn floats back into Bits for the same reason: a NaN never equals itself, and
// 0.0 equals -0.0.
float F(Bits bits) {
  return std::bit_cast<float>(bits);
}

// Factor pairs for every channel. Prescaled pairs let the vector paths skip the sign
// extension; the others (opposite signs, a subnormal, zero and minus zero, an infinity, a
// NaN) keep every channel, alone or in any selection, on the exact path.
enum class Factors { kPrescaled, kExact };

// One channel's two factors, in the order in which ScaleSample takes them.
struct Pair {
  float pos;
  float neg;
};

// The channel counts from 0 here, unlike the selections, which count from 1.
Pair FactorsOf(Factors set, std::size_t channel) {
  const auto c = static_cast<float>(channel);
  if (set == Factors::kPrescaled) {
    // Channels alternate between two positive and two negative factors.
    const float sign = channel % 2 == 0 ? 1.0f : -1.0f;
    // Both factors grow with the channel and share a sign, so samples scaled with a neighbour's
    // factors come out different. Channel 0 gets 1.0e-6 and 1.1e-6, channel 1 gets -2.0e-6 and
    // -3.3e-6.
    return {sign * 1.0e-6f * (c + 1), sign * 1.1e-6f * (2 * c + 1)};
  }
  // Each row carries at least one property that rules out prescaling: opposite signs, a subnormal,
  // zeros, an infinity or a NaN. A new row must keep to that, or the test of the factor sets
  // fails.
  const Pair exact[] = {{2.0f + c, -0.5f},
                        {std::numeric_limits<float>::denorm_min(), 3.0f},
                        {0.0f, -0.0f},
                        {std::numeric_limits<float>::infinity(), 1.0f + c},
                        {F(kQuietNanWithPayload), -1.0f},
                        {-7.25f, 1e-40f}};
  // Six rows serve sixteen channels, so the rows repeat. Terms with c keep some of the repeats
  // apart: channel 0 gets 2.0 and channel 6 gets 8.0 from the same row.
  return exact[channel % std::size(exact)];
}

// Words of every kind: any upper byte, and the edges of 24 bits among them.
std::vector<Bits> SampleWords(std::size_t nch, std::size_t frames, std::uint32_t seed) {
  // The low 24 bits cover zero, one, minus one and both ends of the signed range, 0x800000 and
  // 0x7FFFFF. Some words put an upper byte on top that disagrees with the sign of those bits, such
  // as 0xFF over zero and 0x80 over minus one.
  constexpr Bits kEdges[] = {0x00000000u, 0xFF000000u, 0x00000001u, 0xFFFFFFFFu,
                             0x00800000u, 0x007FFFFFu, 0x80FFFFFFu, 0x7FC01234u};
  std::vector<Bits> words = testing::PatternWords(nch, frames, seed);
  // Seven shares no factor with the channel counts used here, so the edge words do not stay on one
  // channel. With 3 channels, words 0, 7 and 14 fall on the first, second and third.
  for (std::size_t i = 0; i < words.size(); i += 7) words[i] = kEdges[(i / 7) % std::size(kEdges)];
  return words;
}

// One file to generate. The trailing bytes must stay below one frame of 4 * nch bytes, otherwise
// the file would hold one more frame than the case says.
struct ImageCase {
  const char* name;
  int nch;
  std::size_t frames;
  bool float_samples;
  Factors factors;
  std::size_t trailing_bytes;
};

// Fills all the channel blocks the header has room for, not just the first nch. The factors are
// also set for float files, where reading must ignore them.
age::HeaderSpec SpecFor(const ImageCase& c) {
  age::HeaderSpec spec;
  spec.channel_count = static_cast<std::int8_t>(c.nch);
  spec.sample_format = c.float_samples ? age::kFloatSampleFormat : 0;
  for (std::size_t j = 0; j < age::kMaxChannels; ++j) {
    const Pair pair = FactorsOf(c.factors, j);
    spec.channels[j].pos_scale = pair.pos;
    spec.channels[j].neg_scale = pair.neg;
  }
  return spec;
}

// The whole file by the per-sample rule: ScaleSample with each channel's own factors, or
// the stored bits in float mode.
std::vector<Bits> ReferenceBits(const ImageCase& c, const age::HeaderSpec& spec,
                                const std::vector<Bits>& words) {
  // Float files hand back their words unchanged, so factors applied by mistake would show as a
  // mismatch.
  if (c.float_samples) return words;
  std::vector<Bits> bits(words.size());
  const auto nch = static_cast<std::size_t>(c.nch);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Samples are interleaved frame by frame, so the remainder is the channel: word 7 of a
    // 3-channel file is frame 2, second channel.
    const age::ChannelSpec& channel = spec.channels[i % nch];
    bits[i] = std::bit_cast<Bits>(
        ScaleSample(static_cast<std::int32_t>(words[i]), channel.pos_scale, channel.neg_scale));
  }
  return bits;
}

// The frames [first, first + frames) of the selected channels (empty: all), frame after frame.
std::vector<Bits> Gather(const std::vector<Bits>& all, int nch, std::int64_t first,
                         std::int64_t frames, const std::vector<int>& selection) {
  // An empty selection is spelled out as 1..nch, so the loop below has a single form. Order and
  // repeats are kept: {3,1,1} gives three words a frame.
  std::vector<int> channels = selection;
  if (channels.empty()) {
    for (int c = 1; c <= nch; ++c) channels.push_back(c);
  }
  std::vector<Bits> out;
  for (std::int64_t f = first; f < first + frames; ++f) {
    for (const int c : channels) {
      // Channels count from 1 and frames from 0: frame 2, channel 3 of a 5-channel file is word 2
      // * 5 + 3 - 1 = 12. With zero frames nothing is indexed, so the first frame may then lie
      // past the end.
      out.push_back(all[static_cast<std::size_t>(f * nch + c - 1)]);
    }
  }
  return out;
}

// "" when `got` starts with `want` and holds kUntouched after it; otherwise the first
// difference.
std::string Mismatch(const std::vector<Bits>& got, const std::vector<Bits>& want) {
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Past the wanted words the buffer must still hold the fill value. An empty `want` therefore
    // demands that nothing was written at all, which is how the refused requests are checked.
    const Bits expected = i < want.size() ? want[i] : kUntouched;
    if (got[i] != expected) {
      return "word " + std::to_string(i) + " of " + std::to_string(want.size()) + ": got " +
             std::to_string(got[i]) + ", want " + std::to_string(expected);
    }
  }
  return {};
}

std::string Text(const std::vector<int>& selection) {
  std::string text = "{";
  // The opening brace makes the length 1, so a longer text means that a number is already there
  // and a comma is due. {3,1} prints as "{3,1}" and an empty selection as "{}".
  for (const int c : selection) text += (text.size() > 1 ? "," : "") + std::to_string(c);
  return text + "}";
}

// A request as a caller would make it. It may start at or past the end, run over it, or ask for no
// frames.
struct Window {
  std::int64_t first;
  std::int64_t count;
};

// Windows at the edges of a file of `frames` frames, then random ones from a fixed sequence.
std::vector<Window> WindowsFor(std::int64_t frames, std::uint32_t seed) {
  // Needs at least one frame, because some windows start at frames - 1. The last one starts inside
  // and runs over the end: for 3000 frames it asks for 3000 from frame 1000, and 2000 arrive.
  std::vector<Window> windows = {
      {0, 0},          {0, 1},          {frames - 1, 1}, {frames - 1, 2},     {frames, 1},
      {frames + 9, 5}, {frames + 9, 0}, {0, frames},     {0, frames + 3},     {1, frames - 1},
      {frames / 2, 1}, {frames, 0},     {3, 0},          {frames / 3, frames}};
  std::uint32_t state = seed;
  const auto next = [&state](std::uint32_t bound) {
    // A linear congruential step that wraps modulo 2^32. The low bits of such a sequence repeat
    // after short periods, so they are shifted out before the remainder is taken. The bound must
    // not be 0.
    state = state * 1664525u + 1013904223u;
    return static_cast<std::int64_t>((state >> 8) % bound);
  };
  for (int i = 0; i < 8; ++i) {
    // Braces evaluate from left to right, so the start is drawn before the count and the sequence
    // is the same with every compiler. The start lies inside the file; the count, 0 to 699, may
    // carry the window over the end.
    windows.push_back({next(static_cast<std::uint32_t>(frames)), next(700)});
  }
  return windows;
}

// Selections of channels counted from 1, with the empty one standing for all channels. The
// reversed and the empty selection come a second time, so one open file meets them again after
// reads with other selections.
std::vector<std::vector<int>> SelectionsFor(int nch) {
  std::vector<int> in_order;
  std::vector<int> reversed;
  std::vector<int> twenty;
  for (int c = 1; c <= nch; ++c) in_order.push_back(c);
  reversed.assign(in_order.rbegin(), in_order.rend());
  // Twenty entries exceed the 16 channels a file can have, so repeats are certain. With 16
  // channels the list starts 4, 11, 2; with 3 it cycles through 1, 2, 3.
  for (int j = 0; j < 20; ++j) twenty.push_back((7 * j + 3) % nch + 1);
  // A one-channel file has no channel 2, so the repeated entry falls back to channel 1 and the
  // selection stays valid.
  const int second = std::min(2, nch);
  return {{},     {1},      {nch},       reversed, {second, second, 1},
          twenty, in_order, {nch, 1, 1}, reversed, {}};
}

// A 16-channel frame takes 64 bytes, so 9000 frames make 576000 bytes against the 524288 of one
// chunk, which holds 8192 frames. Shortening those files below that would leave the crossing
// untested.
const std::vector<ImageCase>& ImageCases() {
  // The 16-channel files are longer than one of the reader's 512 KiB chunks, so a read
  // crosses from one chunk into the next, and longer than the driver's 2000-frame piece.
  static const std::vector<ImageCase> cases = {
      {"1 ch, prescaled", 1, 3000, false, Factors::kPrescaled, 3},
      {"3 ch, exact", 3, 1500, false, Factors::kExact, 0},
      {"5 ch, exact", 5, 900, false, Factors::kExact, 19},
      {"16 ch, prescaled", 16, 9000, false, Factors::kPrescaled, 5},
      {"16 ch, exact", 16, 9000, false, Factors::kExact, 63},
      {"2 ch, float", 2, 2100, true, Factors::kExact, 1},
      {"16 ch, float", 16, 300, true, Factors::kPrescaled, 0},
  };
  return cases;
}

// Guards the coverage of the large test below. If a factor set drifted to the other kind of path,
// the results there could still match while one path went unexercised. Each channel is classified
// on its own.
TEST(AgeFileRead, TheFactorSetsReachTheKernelPathsTheyAreMeantFor) {
  for (const Factors set : {Factors::kPrescaled, Factors::kExact}) {
    for (std::size_t c = 0; c < age::kMaxChannels; ++c) {
      const Pair pair = FactorsOf(set, c);
      const FactorPattern pattern =
          MakeFactorPattern(std::span(&pair.pos, 1), std::span(&pair.neg, 1));
      EXPECT_EQ(pattern.prescaled, set == Factors::kPrescaled) << "channel " << c + 1;
    }
  }
}

// For each file and kernel path the driver is first held to the per-sample reference, then the
// reader is held to it for every pairing of selection and window. One AgeFile serves all the reads
// of a path, so each read also starts from wherever the one before left off.
TEST(AgeFileRead, EveryWindowAndSelectionMatchesTheSampleRuleAndTheDriverOnEveryPath) {
  TempDir dir;
  for (const ImageCase& c : ImageCases()) {
    const age::HeaderSpec spec = SpecFor(c);
    // The seed depends only on the channel count, so a failure comes back with the same data on
    // the next run.
    const std::vector<Bits> words =
        SampleWords(static_cast<std::size_t>(c.nch), c.frames, static_cast<std::uint32_t>(c.nch));
    const std::vector<std::uint8_t> image = AgeImage(spec, words, c.trailing_bytes);
    const std::string path = dir.Write("table.age", image);
    const std::vector<Bits> reference = ReferenceBits(c, spec, words);
    const auto frames = static_cast<std::int64_t>(c.frames);

    for (const KernelPath kernel : AvailableKernelPaths()) {
      const std::string where = std::string(c.name) + ", " + KernelPathName(kernel);

      // The driver hands its host the reference too, so every read below equals both.
      auto converter = std::make_unique<AgeFileConverter>(kernel);
      testing::RecordingHost host;
      MemorySource memory(image);
      converter->ConvertAgeSource(memory, host);
      // Asserted before the record is indexed; with no record the next lines would read outside
      // the vector.
      ASSERT_EQ(host.records.size(), 1u) << where;
      std::vector<Bits> delivered;
      for (const float value : host.records[0].samples)
        delivered.push_back(std::bit_cast<Bits>(value));
      ASSERT_EQ(Mismatch(delivered, reference), "") << where << ", the driver";

      AgeFile file = AgeFile::Open(path, {kernel});
      ASSERT_TRUE(file.ok()) << where << ": " << file.reason();
      // The kernel asked for must be the one in use. A silent fallback would test the same path
      // twice under two names.
      ASSERT_EQ(file.kernel(), kernel);
      ASSERT_EQ(file.frames(), frames);
      for (const std::vector<int>& selection : SelectionsFor(c.nch)) {
        // Words per frame in the output: an empty selection delivers the whole channel count, and
        // repeated channels count each time.
        const std::size_t k =
            selection.empty() ? static_cast<std::size_t>(c.nch) : selection.size();
        for (const Window w : WindowsFor(frames, static_cast<std::uint32_t>(k))) {
          // The frames that exist within the window. For 3000 frames, a window of 2 from 2999
          // yields 1, and one starting at 3009 gives -9, clamped to 0.
          const std::int64_t arrive = std::clamp<std::int64_t>(frames - w.first, 0, w.count);
          // Judged by the count, not by the start: a window of no frames is complete even when it
          // starts past the end, since 0 of 0 frames arrived.
          const ReadStatus status = arrive < w.count ? ReadStatus::kPastEnd : ReadStatus::kComplete;
          const std::string label = where + ", frames " + std::to_string(w.first) + " + " +
                                    std::to_string(w.count) + ", channels " + Text(selection);
          // The reader is handed the whole buffer, guard words included, so the count alone has to
          // stop it from writing there.
          const std::size_t size = static_cast<std::size_t>(w.count) * k + kGuardWords;

          // As a float the fill value is an ordinary finite number, not a NaN, so copying it
          // around does not change its bits.
          std::vector<float> values(size, F(kUntouched));
          const ReadResult got = file.Read(w.first, w.count, selection, values);
          ASSERT_EQ(got.frames, arrive) << label;
          ASSERT_EQ(got.status, status) << label;
          std::vector<Bits> bits(size);
          std::transform(values.begin(), values.end(), bits.begin(),
                         [](float v) { return std::bit_cast<Bits>(v); });
          // Only the frames that arrived are wanted. In a window that runs over the end, the words
          // between the last real frame and the asked-for count must be untouched too.
          ASSERT_EQ(Mismatch(bits, Gather(reference, c.nch, w.first, arrive, selection)), "")
              << label;

          // The same window again through ReadWords, held to the stored words rather than the
          // reference: no scaling may show, and the upper bytes must still be there.
          std::vector<Bits> stored(size, kUntouched);
          const ReadResult raw = file.ReadWords(w.first, w.count, selection, stored);
          ASSERT_EQ(raw.frames, arrive) << label << ", words";
          ASSERT_EQ(raw.status, status) << label << ", words";
          ASSERT_EQ(Mismatch(stored, Gather(words, c.nch, w.first, arrive, selection)), "")
              << label << ", words";
        }
      }
    }
  }
}

// A source that stands for what the file system may hand the reader.
class FakeSource final : public ByteSource {
 public:
  // The size is given separately from the bytes, so a source can claim more than it holds. That is
  // how a file that shrank after it was opened is played. An empty error text means no error to
  // report.
  FakeSource(std::vector<std::uint8_t> bytes, SourceKind kind, std::optional<std::int64_t> size,
             std::string error = {})
      : bytes_(std::move(bytes)),
        memory_(bytes_),
        kind_(kind),
        size_(size),
        error_(std::move(error)) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override { return memory_.Read(buffer); }
  std::optional<std::int64_t> Size() override { return size_; }
  SourceKind kind() const override { return kind_; }
  // Only a regular file moves; a stream is read where it stands.
  bool Seek(std::int64_t offset) override {
    // For a kind other than regular the test stops at the first operand, so the position in the
    // bytes does not move and the refusal has no side effect.
    return kind_ == SourceKind::kRegular && memory_.Seek(offset);
  }
  std::string read_error() const override { return error_; }

 private:
  // Must stay declared before memory_: members are initialised in declaration order, and memory_
  // is built from these bytes.
  std::vector<std::uint8_t> bytes_;
  MemorySource memory_;
  SourceKind kind_;
  std::optional<std::int64_t> size_;
  std::string error_;
};

std::unique_ptr<ByteSource> Regular(std::vector<std::uint8_t> bytes) {
  // Taken before the move. Inside the call below, the vector could already have been emptied by
  // the time its size was asked for.
  const auto size = static_cast<std::int64_t>(bytes.size());
  return std::make_unique<FakeSource>(std::move(bytes), SourceKind::kRegular, size);
}
// The same bytes as a regular source would hold, but with no size and no seeking, so frames can be
// found only by reading on.
std::unique_ptr<ByteSource> Stream(std::vector<std::uint8_t> bytes) {
  return std::make_unique<FakeSource>(std::move(bytes), SourceKind::kStream, std::nullopt);
}

// Builds a file whose words do not depend on how they are split into channels. The spec is taken
// by value and its channel count overwritten, so callers set only the other fields.
std::vector<std::uint8_t> Image(int nch, std::size_t frames, std::size_t trailing = 0,
                                age::HeaderSpec spec = {}) {
  spec.channel_count = static_cast<std::int8_t>(nch);
  // A count of zero or less still gets one word a frame, so that the file has a body after its
  // header: Image(0, 4) carries 16 bytes.
  const std::size_t words = nch > 0 ? static_cast<std::size_t>(nch) * frames : frames;
  // ImageBits makes the same PatternWords call to know what the file contains. The two must change
  // together.
  return AgeImage(spec, testing::PatternWords(1, words), trailing);
}

// One input and everything the inspection should report about it. Frames are absent where they
// cannot be counted: the header was not read, the channel count is unusable, or the size is
// unknown.
struct InspectCase {
  const char* name;
  std::function<AgeFile(const TempDir&)> open;
  FileOutcome outcome;
  std::string reason;  // the whole text, or its start when it ends in the system's words
  bool header_read;
  std::optional<std::int64_t> frames;
  std::int64_t trailing_bytes;
  std::optional<std::int64_t> file_size;
};

// Runs every input through the same checks, the accepted ones included. A refusal over a header
// value still reports the header as read, and an interval code out of range still leaves frames
// and trailing bytes counted.
TEST(AgeFileInspect, EachKindOfInputGetsItsOutcomeReasonAndCounts) {
  // The bytes are captured by value because the returned function runs long after this call's
  // parameter is gone.
  const auto file = [](std::vector<std::uint8_t> bytes) {
    return [bytes](const TempDir& dir) { return AgeFile::Open(dir.Write("f.age", bytes)); };
  };
  // Takes a function that makes the source rather than the source itself: std::function needs a
  // copyable target, and a unique_ptr cannot be copied.
  const auto source = [](std::function<std::unique_ptr<ByteSource>()> make) {
    return [make](const TempDir&) { return AgeFile::Inspect(make()); };
  };
  age::HeaderSpec interval6;
  interval6.interval_code = 6;
  age::HeaderSpec interval_minus3;
  interval_minus3.interval_code = -3;
  // Together with a channel count of 0 this breaks both rules at once. The row that uses it fixes
  // which one is reported: the channel count.
  age::HeaderSpec both_bad;
  both_bad.interval_code = 9;
  // Sizes in the rows are this plus the body: 10 frames of 3 channels and 2 bytes give 10 * 12 + 2
  // = 122, and one 16-channel frame and 63 bytes give 64 + 63 = 127.
  constexpr std::int64_t kHeader = age::kHeaderSize;
  const std::string untranslatable = "the header cannot be translated: ";

  const std::vector<InspectCase> cases = {
    {"a missing file", [](const TempDir& dir) { return AgeFile::Open(dir.File("none.age")); },
     FileOutcome::kCannotOpen, "cannot open the file for reading: ", false, std::nullopt, 0,
     std::nullopt},
#if defined(_WIN32)
    // The system refuses to open a directory as a file.
    {"a directory", [](const TempDir& dir) { return AgeFile::Open(dir.path()); },
     FileOutcome::kCannotOpen, "cannot open the file for reading: ", false, std::nullopt, 0,
     std::nullopt},
#else
    {"a directory", [](const TempDir& dir) { return AgeFile::Open(dir.path()); },
     FileOutcome::kNotRegularFile, "not a regular file (a directory)", false, std::nullopt, 0,
     std::nullopt},
#endif
    {"a directory source",
     source([] { return std::make_unique<FakeSource>(Image(1, 3), SourceKind::kDirectory, 0); }),
     FileOutcome::kNotRegularFile, "not a regular file (a directory)", false, std::nullopt, 0,
     std::nullopt},
    {"a special file",
     source([] { return std::make_unique<FakeSource>(Image(1, 3), SourceKind::kOther, 0); }),
     FileOutcome::kNotRegularFile, "not a regular file (a device or special file)", false,
     std::nullopt, 0, std::nullopt},
    {"a size that cannot be taken", source([] {
       // A regular file without a size is refused, while a stream without one is accepted in the
       // last row. The kind decides, not the absent size alone.
       return std::make_unique<FakeSource>(Image(1, 3), SourceKind::kRegular, std::nullopt);
     }),
     FileOutcome::kSizeUnknown, "the file's size cannot be taken, so its frames cannot be counted",
     false, std::nullopt, 0, std::nullopt},
    {"empty", file({}), FileOutcome::kShorterThanHeader,
     "shorter than the 2048-byte header (0 bytes)", false, std::nullopt, 0, 0},
    {"2047 bytes", file(std::vector<std::uint8_t>(2047, 1)), FileOutcome::kShorterThanHeader,
     "shorter than the 2048-byte header (2047 bytes)", false, std::nullopt, 0, 2047},
    {"a stream of 100 bytes", source([] { return Stream(std::vector<std::uint8_t>(100, 1)); }),
     FileOutcome::kShorterThanHeader, "shorter than the 2048-byte header (100 bytes)", false,
     std::nullopt, 0, std::nullopt},
    {"channel count 17", file(Image(17, 4)), FileOutcome::kBadChannelCount,
     untranslatable + "channel count 17 is outside 1..16", true, std::nullopt, 0,
     kHeader + 17 * 16},
    {"channel count 0", file(Image(0, 4)), FileOutcome::kBadChannelCount,
     untranslatable + "channel count 0 is outside 1..16", true, std::nullopt, 0, kHeader + 16},
    {"channel count -1", file(Image(-1, 4)), FileOutcome::kBadChannelCount,
     untranslatable + "channel count -1 is outside 1..16", true, std::nullopt, 0, kHeader + 16},
    {"interval code 6", file(Image(3, 10, 2, interval6)), FileOutcome::kBadIntervalCode,
     untranslatable + "interval code 6 is outside -2..5", true, 10, 2, kHeader + 122},
    {"interval code -3", file(Image(3, 1, 0, interval_minus3)), FileOutcome::kBadIntervalCode,
     untranslatable + "interval code -3 is outside -2..5", true, 1, 0, kHeader + 12},
    {"both out of range", file(Image(0, 1, 0, both_bad)), FileOutcome::kBadChannelCount,
     untranslatable + "channel count 0 is outside 1..16", true, std::nullopt, 0, kHeader + 4},
    {"exactly the header", file(Image(1, 0)), FileOutcome::kOpened, "accepted", true, 0, 0,
     kHeader},
    {"3 ch, 10 frames and 7 bytes", file(Image(3, 10, 7)), FileOutcome::kOpened, "accepted", true,
     10, 7, kHeader + 127},
    {"16 ch, 1 frame and 63 bytes", source([] { return Regular(Image(16, 1, 63)); }),
     FileOutcome::kOpened, "accepted", true, 1, 63, kHeader + 127},
    {"a stream", source([] { return Stream(Image(2, 5, 3)); }), FileOutcome::kOpened, "accepted",
     true, std::nullopt, 0, std::nullopt},
  };
  TempDir dir;
  for (const InspectCase& c : cases) {
    SCOPED_TRACE(c.name);
    AgeFile age = c.open(dir);
    EXPECT_EQ(age.outcome(), c.outcome);
    EXPECT_EQ(age.ok(), c.outcome == FileOutcome::kOpened);
    EXPECT_EQ(IsRefusal(age.outcome()), c.outcome != FileOutcome::kOpened);
    if (c.outcome == FileOutcome::kCannotOpen) {
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix. The rest is the system's wording, which differs between platforms and is only
      // required to exist.
      EXPECT_EQ(age.reason().rfind(c.reason, 0), 0u) << age.reason();
      EXPECT_GT(age.reason().size(), c.reason.size()) << "the system's words are missing";
    } else {
      EXPECT_EQ(age.reason(), c.reason);
    }
    EXPECT_EQ(age.header_read(), c.header_read);
    EXPECT_EQ(age.frames(), c.frames);
    EXPECT_EQ(age.trailing_bytes(), c.trailing_bytes);
    EXPECT_EQ(age.file_size(), c.file_size);
    if (!age.ok()) {
      // Nothing can be read from a refused file, and nothing is written.
      std::vector<float> out(4, F(kUntouched));
      // The refusal comes before any look at the request: a 17-channel frame would not fit in
      // these four words, yet the status is kNotOpened and not kBadRequest.
      const ReadResult got = age.Read(0, 1, {}, out);
      EXPECT_EQ(got.status, ReadStatus::kNotOpened);
      EXPECT_EQ(got.frames, 0);
      EXPECT_EQ(std::bit_cast<Bits>(out[0]), kUntouched);
    }
  }
}

// The code a caller maps to its own errors (Python's OSError subclasses), kept from the
// system's answer rather than recovered from its words.
TEST(AgeFileInspect, ARefusalKeepsTheSystemsCodeWhereTheSystemGaveOne) {
  // The input and the code expected for it. Refusals over the file's content carry no code, and
  // neither does an accepted file.
  struct CodeCase {
    const char* name;
    std::function<AgeFile(const TempDir&)> open;
    std::optional<std::errc> code;  // nullopt: the refusal is the reader's own
  };
  const auto file = [](std::vector<std::uint8_t> bytes) {
    return [bytes](const TempDir& dir) { return AgeFile::Open(dir.Write("f.age", bytes)); };
  };
  const std::vector<CodeCase> cases = {
    {"a missing file", [](const TempDir& dir) { return AgeFile::Open(dir.File("none.age")); },
     std::errc::no_such_file_or_directory},
#if defined(_WIN32)
    {"a directory", [](const TempDir& dir) { return AgeFile::Open(dir.path()); },
     std::errc::permission_denied},
#else
    {"a directory", [](const TempDir& dir) { return AgeFile::Open(dir.path()); },
     std::errc::is_a_directory},
#endif
    {"2047 bytes", file(std::vector<std::uint8_t>(2047, 1)), std::nullopt},
    {"channel count 17", file(Image(17, 4)), std::nullopt},
    {"accepted", file(Image(3, 10, 7)), std::nullopt},
  };
  TempDir dir;
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const AgeFile age = c.open(dir);
    if (c.code) {
      // Compared with a portable condition instead of a native number, so a row does not depend on
      // how the platform numbers its errors.
      EXPECT_EQ(age.system_error(), std::make_error_condition(*c.code));
    } else {
      EXPECT_FALSE(age.system_error()) << age.system_error().message();
    }
  }
}

// The date as the header stores it, followed by the two counts derived from it. The stored year is
// not necessarily the calendar year.
struct StartCase {
  std::int16_t year, month, day, hour, minute, second;
  std::int64_t start_seconds;
  std::int32_t record_start_time;
};

// The full count is 64 bits wide. The record keeps its low 32 bits read as a signed number, and 0
// where that is negative: 4294967297 leaves 1, while 7258118400 leaves 2963151104, which is above
// 2147483647 and so becomes 0.
TEST(AgeFileInspect, TheStartCountsFromAnyYearAndTheRecordKeepsItModulo2To32OrZero) {
  const std::vector<StartCase> cases = {
      {1970, 1, 1, 0, 0, 0, 0, 0},
      {1969, 12, 31, 23, 59, 59, -1, 0},
      {1950, 6, 1, 12, 0, 0, -618062400, 0},
      // So far before 1970 that the count modulo 2^32 is positive again.
      {1900, 1, 1, 0, 0, 0, -2208988800, 2085978496},
      {1901, 12, 13, 20, 45, 52, -2147483648, 0},
      {2106, 2, 7, 6, 28, 15, 4294967295, 0},
      {2106, 2, 7, 6, 28, 17, 4294967297, 1},
      {2150, 3, 4, 5, 6, 7, 5685656767, 1390689471},
      {2200, 1, 1, 0, 0, 0, 7258118400, 0},
      // Stored years below 1900 count from 2000.
      {24, 1, 1, 0, 0, 0, 1704067200, 1704067200},
      {-1, 12, 31, 23, 59, 59, 946684799, 946684799},
      {1899, 1, 1, 0, 0, 0, 60873379200, 743837056},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE("stored year " + std::to_string(c.year) + ", " + std::to_string(c.month) + "-" +
                 std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                 std::to_string(c.minute) + ":" + std::to_string(c.second));
    age::HeaderSpec spec;
    spec.year = c.year;
    spec.month = c.month;
    spec.day = c.day;
    spec.hour = c.hour;
    spec.minute = c.minute;
    spec.second = c.second;
    AgeFile age = AgeFile::Inspect(Regular(Image(1, 2, 0, spec)));
    ASSERT_TRUE(age.ok());
    EXPECT_EQ(age.start_seconds(), c.start_seconds);
    EXPECT_EQ(age.record_start_time(), c.record_start_time);
    // The field is also read back from the bytes of the record header, so the accessor and the
    // header that is handed on cannot drift apart.
    EXPECT_EQ(load_i32_le(&age.RecordHeader()[record::kStartTime]), c.record_start_time);
  }
}

TEST(AgeFileInspect, TheHeaderFieldsAndEveryChannelBlockTheCountNamesAreDecoded) {
  age::HeaderSpec spec;
  spec.interval_code = -2;
  spec.id_number = 54321;
  // The length is given because a string built from the bare literal would end at the first NUL:
  // nine characters of text and two NULs make 11.
  spec.free_text = std::string("station 7\0\0", 11);  // NULs and blanks after it are dropped
  // In order: 1, -0.5, the smallest subnormal, minus zero, both infinities, the NaN and 0.1. They
  // must come back bit for bit, not merely equal.
  const std::vector<Bits> factor_bits = {0x3F800000u,          0xBF000000u, 0x00000001u,
                                         0x80000000u,          0x7F800000u, 0xFF800000u,
                                         kQuietNanWithPayload, 0x3DCCCCCDu};
  // Blocks past the channel count are filled as well, so a reader that returned too many channels
  // would show plausible ones and be caught by the size check.
  for (std::size_t j = 0; j < age::kMaxChannels; ++j) {
    spec.channels[j].gain_code = static_cast<std::uint8_t>(j);  // codes from 9 on give 0
    spec.channels[j].id_number = static_cast<std::uint16_t>(1000 + 7 * j);
    spec.channels[j].pos_scale = F(factor_bits[j % factor_bits.size()]);
    // An offset of three among eight distinct values gives each channel two different factors, so
    // swapping them is noticed. Channel 1 gets 1 and minus zero.
    spec.channels[j].neg_scale = F(factor_bits[(j + 3) % factor_bits.size()]);
  }
  // Indexed by gain code. Codes 1 and 2 share a gain of 1, and codes 0 and 6 to 8 give 0 just as
  // the unknown ones do.
  const std::int32_t gains[] = {0, 1, 1, 8, 16, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (const int nch : {1, 5, 16}) {
    SCOPED_TRACE(std::to_string(nch) + " channels");
    AgeFile age = AgeFile::Inspect(Regular(Image(nch, 3, 0, spec)));
    ASSERT_TRUE(age.ok());
    EXPECT_EQ(age.channel_count(), nch);
    EXPECT_EQ(age.sample_rate(), 7812.5);
    EXPECT_EQ(age.identifier(), 54321);
    EXPECT_EQ(age.free_text(), "station 7");
    EXPECT_EQ(age.frame_bytes(), 4u * static_cast<std::size_t>(nch));
    const std::vector<ChannelInfo> channels = age.channels();
    ASSERT_EQ(channels.size(), static_cast<std::size_t>(nch));
    for (std::size_t j = 0; j < channels.size(); ++j) {
      EXPECT_EQ(channels[j].number, static_cast<int>(j + 1));
      EXPECT_EQ(channels[j].identifier, 1000 + 7 * j);
      EXPECT_EQ(channels[j].gain_code, j);
      EXPECT_EQ(channels[j].gain, gains[j]);
      EXPECT_EQ(std::bit_cast<Bits>(channels[j].pos_scale), factor_bits[j % factor_bits.size()]);
      EXPECT_EQ(std::bit_cast<Bits>(channels[j].neg_scale),
                factor_bits[(j + 3) % factor_bits.size()]);
    }
  }
  // A refused count still names the blocks the header holds, and an unknown code no rate.
  age::HeaderSpec unknown = spec;
  unknown.interval_code = 6;
  EXPECT_EQ(AgeFile::Inspect(Regular(Image(3, 1, 0, unknown))).sample_rate(), std::nullopt);
  // The number of blocks is the count held within 0 to 16: 17 gives 16 and -1 gives none, though
  // both files are refused.
  EXPECT_EQ(AgeFile::Inspect(Regular(Image(17, 1))).channels().size(), 16u);
  EXPECT_EQ(AgeFile::Inspect(Regular(Image(-1, 1))).channels().size(), 0u);
}

// The reference for the images these tests read: channels 1..nch of Image(nch, ...).
std::vector<Bits> ImageBits(int nch, std::size_t frames, bool convert) {
  const std::vector<Bits> words = testing::PatternWords(1, static_cast<std::size_t>(nch) * frames);
  if (!convert) return words;
  const age::HeaderSpec spec;  // every factor 1
  // Only the channel count and the sample format matter here. ReferenceBits takes its factors from
  // the spec, so the factor set named in this case has no effect.
  ImageCase c{"", nch, frames, false, Factors::kExact, 0};
  return ReferenceBits(c, spec, words);
}

// Reads into a prefilled buffer of `words` words and returns it as bits, with the outcome in
// `got`. The whole buffer comes back, so a caller can check what lies behind the frames that
// arrived.
std::vector<Bits> ReadBits(AgeFile& age, std::int64_t first, std::int64_t count,
                           const std::vector<int>& selection, std::size_t words, ReadResult& got) {
  std::vector<float> out(words, F(kUntouched));
  got = age.Read(first, count, selection, out);
  std::vector<Bits> bits(words);
  std::transform(out.begin(), out.end(), bits.begin(),
                 [](float v) { return std::bit_cast<Bits>(v); });
  return bits;
}

// A source that holds less than its size promises, one request to it, and the result expected. An
// empty error separates a file that shrank from one that could not be read.
struct ShortCase {
  const char* name;
  std::size_t held_frames;  // whole frames the source holds; part of one more follows
  std::string error;        // what the source reports for a short read
  std::int64_t first;
  std::int64_t count;
  std::vector<int> selection;
  std::int64_t frames;
  ReadStatus status;
  bool part_frame_follows;  // all channels, read straight into the buffer
};

// The 37 bytes of the part frame as they land after the frames returned: nine words and
// one byte of the fixture's 0xA5 padding.
std::vector<Bits> PartFrame() {
  std::vector<Bits> words(9, 0xA5A5A5A5u);
  // Only the lowest byte of the tenth word is overwritten, since on a little-endian machine that
  // byte comes first in memory. The word reads 0xEEEEEEA5.
  words.push_back((kUntouched & 0xFFFFFF00u) | 0xA5u);
  return words;
}

// The reader counts frames from the claimed size and learns of the shortage only while reading.
// The frames returned are those held from the first one asked for: from frame 100 with 5000 held,
// 4900.
TEST(AgeFileShortReads, AFileThatShrankGivesTheWholeFramesThatArrivedAndNothingConverted) {
  // 16 channels: the frames held end in the reader's second chunk, in mid-frame.
  constexpr int kChannels = 16;
  constexpr std::size_t kClaimed = 6000;
  // Less than the 64 bytes of a frame, and no multiple of 4, so the data breaks off inside a word.
  constexpr std::size_t kPart = 37;
  const std::string io = "input/output error";
  const ReadStatus shrank = ReadStatus::kFileShrank;
  const ReadStatus failed = ReadStatus::kReadFailed;
  const std::vector<ShortCase> cases = {
      {"all channels", 5000, "", 0, 6000, {}, 5000, shrank, true},
      {"a selection", 5000, "", 0, 6000, {16, 2, 2}, 5000, shrank, false},
      {"the frames in order", 5000, "", 100, 5900, {}, 4900, shrank, true},
      {"from a frame that never arrived", 5000, "", 5200, 10, {}, 0, shrank, false},
      {"within what arrived", 5000, "", 4990, 10, {3}, 10, ReadStatus::kComplete, false},
      {"a read error", 4000, io, 0, 6000, {}, 4000, failed, true},
      {"a read error, a selection", 4000, io, 2, 5000, {1, 9}, 3998, failed, false},
  };
  for (const ShortCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> image = Image(kChannels, c.held_frames, kPart);
    // The size the source reports: 2048 bytes of header and 6000 frames of 64 bytes, 386048 in
    // all, whatever the image really holds.
    const auto claimed = static_cast<std::int64_t>(age::kHeaderSize + kChannels * 4 * kClaimed);
    AgeFile age = AgeFile::Inspect(
        std::make_unique<FakeSource>(std::move(image), SourceKind::kRegular, claimed, c.error));
    ASSERT_TRUE(age.ok());
    ASSERT_EQ(age.frames(), static_cast<std::int64_t>(kClaimed));
    const std::size_t k = c.selection.empty() ? kChannels : c.selection.size();
    ReadResult got;
    const std::vector<Bits> bits =
        ReadBits(age, c.first, c.count, c.selection, static_cast<std::size_t>(c.count) * k, got);
    EXPECT_EQ(got.frames, c.frames);
    EXPECT_EQ(got.status, c.status);
    EXPECT_EQ(got.error, c.error);
    // Holds only the whole frames. No row expects frames beyond them, so Gather stays inside this
    // vector.
    const std::vector<Bits> held = ImageBits(kChannels, c.held_frames, true);
    std::vector<Bits> expected = Gather(held, kChannels, c.first, c.frames, c.selection);
    // Reading all channels leaves the raw bytes of the broken frame in the caller's buffer, not
    // converted. Only the first got.frames frames are meaningful. A selection leaves no such
    // remainder.
    if (c.part_frame_follows) {
      const std::vector<Bits> part = PartFrame();
      expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(Mismatch(bits, expected), "");
  }
}

// Each request breaks one rule, and both Read and ReadWords must turn it down before touching the
// buffer.
TEST(AgeFileShortReads, ABadRequestIsRefusedAndWritesNothing) {
  struct Case {
    const char* name;
    std::int64_t first;
    std::int64_t count;
    std::vector<int> selection;
    std::size_t buffer_words;
  };
  // Against 3 channels and 10 frames: five frames of two channels need 10 words and get 9, two
  // whole frames need 6 and get 5. The largest count times 3 does not fit in 64 bits, so a size
  // check that let the product wrap could accept it.
  const std::vector<Case> cases = {
      {"a negative first frame", -1, 1, {}, 64},
      {"a negative count", 0, -1, {}, 64},
      {"channel 0", 0, 1, {1, 0}, 64},
      {"a channel above the count", 0, 1, {4}, 64},
      {"a negative channel", 0, 1, {-1}, 64},
      {"a buffer one word short", 2, 5, {1, 2}, 9},
      {"a buffer short of all channels", 0, 2, {}, 5},
      {"no buffer at all", 0, 1, {2}, 0},
      {"the largest count", 0, std::numeric_limits<std::int64_t>::max(), {}, 64},
  };
  AgeFile age = AgeFile::Inspect(Regular(Image(3, 10)));
  ASSERT_TRUE(age.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The reader sees only the first buffer_words words. The guard words lie outside the span it
    // is given, and the check below covers both parts.
    std::vector<float> values(c.buffer_words + kGuardWords, F(kUntouched));
    const ReadResult got =
        age.Read(c.first, c.count, c.selection, std::span(values).first(c.buffer_words));
    EXPECT_EQ(got.status, ReadStatus::kBadRequest);
    EXPECT_EQ(got.frames, 0);
    EXPECT_TRUE(std::all_of(values.begin(), values.end(),
                            [](float v) { return std::bit_cast<Bits>(v) == kUntouched; }));
    std::vector<Bits> words(c.buffer_words + kGuardWords, kUntouched);
    const ReadResult raw =
        age.ReadWords(c.first, c.count, c.selection, std::span(words).first(c.buffer_words));
    EXPECT_EQ(raw.status, ReadStatus::kBadRequest);
    EXPECT_EQ(Mismatch(words, {}), "");
  }
  // The refusals leave the reader as it was.
  ReadResult got;
  const std::vector<Bits> bits = ReadBits(age, 0, 10, {}, 30, got);
  EXPECT_EQ(got.status, ReadStatus::kComplete);
  EXPECT_EQ(Mismatch(bits, ImageBits(3, 10, true)), "");
}

// A stream has no frame count, so its end is found by reading. Reads must start exactly where the
// last one stopped.
TEST(AgeFileShortReads, AStreamIsReadFrontToBackAndRefusesAJumpEitherWay) {
  constexpr int kChannels = 3;
  constexpr std::size_t kFrames = 50;
  AgeFile age = AgeFile::Inspect(Stream(Image(kChannels, kFrames, 5)));
  ASSERT_TRUE(age.ok());
  EXPECT_TRUE(age.streaming());
  EXPECT_EQ(age.source_kind(), SourceKind::kStream);
  EXPECT_EQ(age.frames(), std::nullopt);
  const std::vector<Bits> all = ImageBits(kChannels, kFrames, true);

  struct Step {
    std::int64_t first;
    std::int64_t count;
    std::vector<int> selection;
    std::int64_t frames;
    ReadStatus status;
  };
  // The order matters. The first two steps bring the stream to frame 15, the refused jumps must
  // leave it there, and the last step finds 35 of the 50 frames left. For the huge start even the
  // byte offset would not fit in 64 bits, and the answer is still kNotSeekable.
  const std::vector<Step> steps = {
      {0, 10, {}, 10, ReadStatus::kComplete},
      {10, 5, {3, 1}, 5, ReadStatus::kComplete},
      {3, 2, {}, 0, ReadStatus::kNotSeekable},   // back
      {30, 2, {}, 0, ReadStatus::kNotSeekable},  // ahead
      {std::numeric_limits<std::int64_t>::max() / 2, 1, {}, 0, ReadStatus::kNotSeekable},
      {15, 0, {}, 0, ReadStatus::kComplete},
      // To its end: the whole frames, and not the part of one after them.
      {15, 100, {}, 35, ReadStatus::kPastEnd},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("frames " + std::to_string(s.first) + " + " + std::to_string(s.count) +
                 ", channels " + Text(s.selection));
    const std::size_t k = s.selection.empty() ? kChannels : s.selection.size();
    ReadResult got;
    const std::vector<Bits> bits =
        ReadBits(age, s.first, s.count, s.selection, static_cast<std::size_t>(s.count) * k, got);
    EXPECT_EQ(got.frames, s.frames);
    EXPECT_EQ(got.status, s.status);
    // The last step has room for 100 frames, so this also shows that the 5 bytes after the final
    // frame did not reach the buffer.
    EXPECT_EQ(Mismatch(bits, Gather(all, kChannels, s.first, s.frames, s.selection)), "");
  }
}

// A duplicate must be tied to the open file, not to its name, and must keep a position of its own.
TEST(AgeFileDuplicate, ReadsTheFileThatWasOpenedAtOffsetsOfItsOwn) {
  constexpr int kChannels = 4;
  constexpr std::size_t kFrames = 3000;
  const std::vector<std::uint8_t> image = Image(kChannels, kFrames);
  const TempDir dir;
  const std::string path = dir.Write("opened.age", image);
  AgeFile opened = AgeFile::Open(path);
  ASSERT_TRUE(opened.ok());
#if !defined(_WIN32)
  // Another file of the same size takes the name; the duplicate still reads the first.
  std::vector<std::uint8_t> other(image.size(), 0x5A);
  // The replacement gets the same header, so opening it by name would succeed with the same frame
  // count. Only its samples, all 0x5A bytes, would give it away.
  std::copy_n(image.begin(), age::kHeaderSize, other.begin());
  // On POSIX systems this replaces the directory entry only; the file already open lives on. The
  // duplicate is made afterwards, so going back to the path would reach the wrong file.
  std::filesystem::rename(dir.Write("other.age", other), path);
  AgeFile duplicate = opened.Duplicate();
  ASSERT_TRUE(duplicate.ok());
  EXPECT_EQ(duplicate.frames(), opened.frames());
  const std::vector<Bits> all = ImageBits(kChannels, kFrames, true);
  // Turn about, each from where the other stood: neither moves the other.
  struct Step {
    AgeFile* reader;
    std::int64_t first;
    std::int64_t count;
  };
  // The first four steps let each reader continue where it stopped while the other has read
  // elsewhere, so a shared offset would return the wrong frames. The last two add a step back and
  // a read that ends exactly at the end of the file.
  const std::vector<Step> steps = {{&opened, 0, 1000},    {&duplicate, 2000, 500},
                                   {&opened, 1000, 1000}, {&duplicate, 2500, 500},
                                   {&duplicate, 10, 20},  {&opened, 2990, 10}};
  for (const Step& s : steps) {
    SCOPED_TRACE((s.reader == &opened ? "opened, frames " : "duplicate, frames ") +
                 std::to_string(s.first));
    ReadResult got;
    const std::vector<Bits> bits = ReadBits(*s.reader, s.first, s.count, {},
                                            static_cast<std::size_t>(s.count) * kChannels, got);
    EXPECT_EQ(got.status, ReadStatus::kComplete);
    EXPECT_EQ(Mismatch(bits, Gather(all, kChannels, s.first, s.count, {})), "");
  }
#endif
  // What cannot be shared: a stream, a source that does not offer it, a file never opened.
  std::vector<AgeFile> unshared;
  unshared.push_back(AgeFile::Inspect(Stream(image)));
  // Seekable and accepted, but FakeSource does not override anything for duplication, so being a
  // regular file is not enough.
  unshared.push_back(AgeFile::Inspect(Regular(image)));
  unshared.push_back(AgeFile::Open(dir.File("none.age")));
  for (const AgeFile& file : unshared) {
    // The failure is reported through the outcome of the returned object, as with a file that
    // cannot be opened.
    EXPECT_EQ(file.Duplicate().outcome(), FileOutcome::kCannotOpen);
  }
}

}  // namespace
}  // namespace varlo::convert
