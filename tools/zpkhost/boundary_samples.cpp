// The rows of the boundary table for the sample conversion: factors of every kind on every
// vector path, sample words of every kind, float samples, every frame count the plug-in's
// pieces split awkwardly, and files that are short, empty, missing or unreadable.
#include <bit>
#include <string>

#include "boundary_rows.hpp"
#include "convert/sample_scale.hpp"

namespace zpkhost::boundary {
namespace {

// 301 is odd and leaves a remainder after groups of 4 (1) or 8 (5), so a row with few channels
// also reaches the code that handles leftover samples.
constexpr std::size_t kFrames = 301;
// The frames of one WriteSamples: the plug-in hands a file over in pieces of this many.
constexpr std::size_t kPiece = varlo::convert::kMaxPieceFrames;

// Keeps the exact pattern, which a numeric conversion would not: 1.0f becomes 0x3F800000, and
// -0.0f becomes 0x80000000 and stays distinct from 0.0f.
constexpr std::uint32_t Bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

// The factors laid over the header as bit patterns, the same on every channel.
void SetFactors(Row& row, std::uint32_t pos, std::uint32_t neg) {
  // ChannelField counts channels from 1. The slots of all kMaxChannels are filled even when the
  // row has fewer channels, so callers need not pass their count.
  for (std::size_t channel = 1; channel <= age::kMaxChannels; ++channel) {
    row.header_words.push_back({ChannelField(channel, age::kPosScale), pos});
    row.header_words.push_back({ChannelField(channel, age::kNegScale), neg});
  }
}

void AddFactorRows(std::vector<SampleFile>& files) {
  // The vector paths prescale the factors by 1/256 when both of a channel's factors are
  // finite, of one sign and divide by 256 exactly; every other pattern takes the exact path.
  struct Factors {
    const char* name;
    std::uint32_t pos, neg;
    const char* about;
  };
  // Patterns that no plain literal expresses are given as raw bits. The small ones sit on both
  // sides of the division limit: 0x03800000 is 2^-120 and 0x00800000 is 2^-126, and divided by 256
  // they give 2^-128 and 2^-134, both exact as subnormals. 0x00800001 has a lowest bit that falls
  // below 2^-149 when divided, so it cannot be prescaled.
  static constexpr Factors kFactors[] = {
      {"ordinary", Bits(1.0f / 8388607.0f), Bits(1.0f / 8388608.0f), "the recorder's factors"},
      {"multiples-of-256", Bits(256.0f), Bits(512.0f), "factors that are multiples of 256"},
      {"not-multiples-of-256", Bits(0.3f), Bits(0.7f), "factors that are not multiples of 256"},
      {"pos-neg", Bits(2.5f), Bits(-1.5f), "a positive and a negative factor"},
      {"neg-pos", Bits(-2.5f), Bits(1.5f), "a negative and a positive factor"},
      {"neg-neg", Bits(-1e-3f), Bits(-2e-3f), "two negative factors"},
      {"zero-zero", Bits(0.0f), Bits(0.0f), "both factors zero"},
      {"minus-zero", Bits(-0.0f), Bits(-0.0f), "both factors minus zero"},
      {"zero-minus-zero", Bits(0.0f), Bits(-0.0f), "zero and minus zero"},
      {"one-zero", Bits(1.0f), Bits(0.0f), "a zero factor for zero and negative values"},
      {"zero-one", Bits(0.0f), Bits(1.0f), "a zero factor for positive values"},
      {"inf-one", 0x7F800000u, Bits(1.0f), "an infinite factor for positive values"},
      {"one-minus-inf", Bits(1.0f), 0xFF800000u, "an infinite factor for zero and below"},
      {"inf-minus-inf", 0x7F800000u, 0xFF800000u, "two infinite factors"},
      {"nan-one", 0x7FC00001u, Bits(1.0f), "a quiet NaN factor"},
      {"one-snan", Bits(1.0f), 0xFF812345u, "a signalling NaN factor with a payload"},
      {"subnormal", 0x00000001u, 0x00000003u, "subnormal factors too small to divide by 256"},
      {"tiny-normal", 0x00800001u, 0x00800003u, "normal factors too small to divide by 256"},
      {"small-exact", 0x03800000u, 0x00800000u, "small factors that still divide by 256"},
      {"largest", 0x7F7FFFFFu, 0xFF7FFFFFu, "the largest factors, products overflow"},
  };
  int channels = 1;
  for (const Factors& factors : kFactors) {
    Row row{std::string("factors-") + factors.name + ".dat", factors.about,
            DistinctSpec(static_cast<std::int8_t>(channels)), kFrames};
    // Lays the row's patterns over whatever factors DistinctSpec chose; the spec still supplies
    // the channel count and the rest of the header.
    SetFactors(row, factors.pos, factors.neg);
    files.push_back(FileOf(row));
    // Steps the count by 5 within 1 to 16: 1, 6, 11, 16, 5, 10 and so on. As 5 and 16 share no
    // divisor, the first sixteen rows use every count once and the seventeenth starts again at 1.
    // Inserting or moving a row in kFactors therefore changes the channel count of the rows after
    // it.
    channels = (channels + 4) % 16 + 1;  // a different period of the vector loops each row
  }

  // Every channel count on the exact path: factors of two signs on each channel.
  for (int count = 1; count <= static_cast<int>(age::kMaxChannels); ++count) {
    Row row{"channels-" + std::to_string(count) + "-mixed-signs.dat",
            std::to_string(count) + " channels whose factors differ in sign",
            DistinctSpec(static_cast<std::int8_t>(count)), kFrames};
    // Negating one factor of the pair gives two signs only as long as DistinctSpec hands out both
    // factors with the same sign.
    for (age::ChannelSpec& channel : row.spec.channels) channel.neg_scale = -channel.neg_scale;
    files.push_back(FileOf(row));
  }
  Row one_off{"factors-one-channel-of-16-mixed.dat",
              "one channel of sixteen with factors of two signs", DistinctSpec(16), kFrames};
  // Index 8 is the ninth channel, the first of the upper eight. The other fifteen keep their
  // factors, so a path choice made from some of the channels alone would show here.
  one_off.spec.channels[8].neg_scale = -one_off.spec.channels[8].neg_scale;
  files.push_back(FileOf(one_off));
}

void AddWordRows(std::vector<SampleFile>& files) {
  Row zero{"words-zero.dat", "every word zero in its low 24 bits, factors of two signs",
           DistinctSpec(3), kFrames};
  for (age::ChannelSpec& channel : zero.spec.channels) channel.neg_scale = -channel.neg_scale;
  // Even positions hold a plain zero, odd ones a zero sample under a top byte that must be
  // ignored: word 1 is 0x01000000, word 255 is 0xFF000000. Zero times a negative factor is minus
  // zero, so the sign bit of the result tells which factor was applied.
  for (std::size_t i = 0; i < 3 * kFrames; ++i)
    zero.words.push_back(i % 2 == 0 ? 0u : static_cast<std::uint32_t>(i % 256) << 24);
  files.push_back(FileOf(zero));

  Row extreme{"words-extreme.dat", "every word an extreme of 24 bits, factors of two signs",
              DistinctSpec(4), kFrames};
  // Flips the positive factor this time, where the zero row flips the negative one, so the two
  // rows cover both arrangements of the signs.
  for (age::ChannelSpec& channel : extreme.spec.channels) channel.pos_scale = -channel.pos_scale;
  // As signed 24-bit samples these are 8388607, -8388608, -1 and 1, then the first two again under
  // a top byte that contradicts their sign. Reading the whole word as a number would get the last
  // two wrong.
  static constexpr std::uint32_t kExtremes[] = {0x007FFFFFu, 0x00800000u, 0x00FFFFFFu,
                                                0x00000001u, 0xFF7FFFFFu, 0x01800000u};
  // With four channels and six values, channels 1 and 3 see entries 0, 4 and 2 and channels 2 and
  // 4 see entries 1, 5 and 3. Each channel thus still meets positive and negative samples.
  for (std::size_t i = 0; i < 4 * kFrames; ++i) extreme.words.push_back(kExtremes[i % 6]);
  files.push_back(FileOf(extreme));
}

void AddFloatRows(std::vector<SampleFile>& files) {
  for (const int channels : {1, 3, 7, 16}) {
    Row row{"float-" + std::to_string(channels) + "ch.age",
            std::to_string(channels) + " channels of float samples, NaN factors ignored",
            DistinctSpec(static_cast<std::int8_t>(channels)), kFrames};
    row.spec.sample_format = age::kFloatSampleFormat;
    // With NaN in every factor slot, a single multiplication by a factor would turn the float
    // samples into NaN.
    SetFactors(row, 0x7FC00000u, 0xFF812345u);
    files.push_back(FileOf(row));
  }
  // One frame more than a full piece makes the second piece a single frame. The file name spells
  // out 2001, so it has to change along with kPiece.
  Row split{"float-2ch-2001-frames.age",
            "float samples in pieces of " + std::to_string(kPiece) + " and 1 frames",
            DistinctSpec(2), kPiece + 1};
  split.spec.sample_format = age::kFloatSampleFormat;
  split.spec.interval_code = -2;
  files.push_back(FileOf(split));
}

void AddFrameCountRows(std::vector<SampleFile>& files) {
  // Each multiple of the piece size comes with its neighbours. With pieces of 2000, 3999 frames
  // split into 2000 and 1999, and 4001 into 2000, 2000 and 1. The braces around 0 and 1 give the
  // whole list one element type, which the loop needs.
  for (const std::size_t frames : {std::size_t{0}, std::size_t{1}, kPiece - 1, kPiece, kPiece + 1,
                                   2 * kPiece - 1, 2 * kPiece, 2 * kPiece + 1, 3 * kPiece + 1}) {
    files.push_back(FileOf({"frames-" + std::to_string(frames) + ".dat",
                            std::to_string(frames) + (frames == 1 ? " frame" : " frames") +
                                ", pieces of at most " + std::to_string(kPiece),
                            DistinctSpec(1), frames}));
  }
  struct Split {
    const char* name;
    int channels;
    std::size_t frames, trailing;
  };
  // The trailing bytes must stay below one frame, which is 4 bytes times the channels, or they
  // would count as another frame. 11 of 12, 63 of 64, 7 of 8 and 15 of 16 are one byte short; 7 of
  // 12 ends inside the second word.
  static constexpr Split kSplits[] = {
      {"frames-4500-3ch-trailing.dat", 3, 4500, 7},
      {"frames-2000-3ch-trailing.dat", 3, 2000, 11},
      {"frames-2001-16ch-trailing.dat", 16, 2001, 63},
      {"frames-1-2ch-trailing.dat", 2, 1, 7},
      {"frames-0-4ch-trailing.dat", 4, 0, 15},
  };
  for (const Split& split : kSplits) {
    files.push_back(FileOf(
        {split.name,
         std::to_string(split.frames) + (split.frames == 1 ? " frame of " : " frames of ") +
             std::to_string(split.channels) + " channels, then " + std::to_string(split.trailing) +
             " bytes that make no frame",
         DistinctSpec(static_cast<std::int8_t>(split.channels)), split.frames, split.trailing}));
  }
}

void AddShortRows(std::vector<SampleFile>& files) {
  // A header with no frames, from which the short files are cut. It must hold at least 2047 bytes,
  // or the largest slice below would run past its end.
  const SampleFile whole = FileOf({"", "", DistinctSpec(1), 0});
  for (const std::size_t size : {0u, 1u, 1000u, 2047u}) {
    const std::string name =
        size == 0 ? "short-empty.dat" : "short-" + std::to_string(size) + ".dat";
    files.push_back(
        {name,
         std::vector<std::uint8_t>(whole.bytes.begin(),
                                   whole.bytes.begin() + static_cast<std::ptrdiff_t>(size)),
         SampleFile::kWritten, std::to_string(size) + " bytes, shorter than the 2048-byte header"});
  }
  files.push_back({"unreadable-missing.dat", {}, SampleFile::kMissing, "a file that is not there"});
  // The contents are a complete header, so a failure to import this file comes from the lock and
  // not from its bytes.
  files.push_back({"unreadable-locked.dat", whole.bytes, SampleFile::kLocked,
                   "a file another process holds open, sharing nothing"});
  files.push_back(
      {"unreadable-folder.dat", {}, SampleFile::kDirectory, "a directory named like a file"});
}

}  // namespace

// The order has to be the same in every process: CheckBatch numbers its cases by position in the
// file list, and a check restarted after a crash finds its place again by that number alone.
void AddSampleRows(std::vector<SampleFile>& files) {
  AddFactorRows(files);
  AddWordRows(files);
  AddFloatRows(files);
  AddFrameCountRows(files);
  AddShortRows(files);
}

}  // namespace zpkhost::boundary
