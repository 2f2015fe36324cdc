/*
 * Turns the rows of the boundary table into complete file images and picks the scenario files from
 * them. A row's header starts from DistinctSpec; FileOf then adds its sample words, generated from
 * a seed of the row's name unless the row brings its own, and its trailing bytes. The words are
 * scrambled ones with special values strewn among them. Nothing here depends on a clock or a
 * random source, and a row's name is both its seed and the key ScenarioFiles looks it up by.
 */
#include "boundary_files.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include "boundary_rows.hpp"

namespace zpkhost {
namespace boundary {
namespace {

// A seed per name, so that no two files carry the same words.
std::uint32_t SeedOf(const std::string& name) {
  // The cast makes bytes above 127 give the same seed whether char is signed or not; the products
  // wrap modulo 2^32. Renaming a row therefore changes its generated words.
  std::uint32_t seed = 2166136261u;
  for (const char c : name) seed = (seed ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return seed;
}

// Positions picked from the word index by a hash, so that the special words reach every
// channel whatever the channel count.
bool SpecialAt(std::size_t index, std::uint32_t seed, std::uint32_t one_in) {
  // The test uses the upper half of the product, as its low bits depend only on the low bits of
  // the index. With one_in 5, an index xor seed of 1 gives 40503, remainder 3, not special; 2
  // gives 15470, remainder 0, special.
  const auto hash = (static_cast<std::uint32_t>(index) ^ seed) * 2654435761u;
  return (hash >> 16) % one_in == 0;
}

// The special values are taken in list order and start again at the end, advancing only when a
// word is replaced. About one word in five is, so a list of twelve needs some sixty words to
// appear in full, and a small file carries only its first few.
std::vector<std::uint32_t> WithSpecials(std::size_t count, std::uint32_t seed,
                                        std::span<const std::uint32_t> specials) {
  std::vector<std::uint32_t> words = ScrambledWords(count, seed);
  std::size_t next = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (SpecialAt(i, seed, 5)) words[i] = specials[next++ % specials.size()];
  return words;
}

}  // namespace

age::HeaderSpec DistinctSpec(std::int8_t channels) {
  // Gain codes across the sixteen channels: the whole table, then codes beyond it.
  static constexpr std::array<std::uint8_t, 16> kGainCodes = {1, 2, 3,  4,  5,   6,   7,   8,
                                                              0, 9, 15, 16, 100, 128, 254, 255};
  // Both tables are indexed by channel below, so they need an entry for each of kMaxChannels.
  static constexpr std::array<std::int16_t, 16> kWord14 = {
      -32768, 32767, -1, 1, -300, 300, -7, 7, 1000, -1000, 12345, -12345, 2, -2, 99, -99};
  age::HeaderSpec spec;
  spec.year = 24;
  spec.month = 5;
  spec.day = 17;
  spec.hour = 13;
  spec.minute = 45;
  spec.second = 30;
  spec.interval_code = 2;
  spec.channel_count = channels;
  spec.id_number = 4711;
  spec.free_text = "every field distinct";
  spec.block0_word518 = -12345;
  spec.block0_float532 = -3.25e-7f;
  spec.block0_float536 = 12345.678f;
  spec.block0_float540 = 0.8125f;
  // All channels are filled whatever the channel count, so the header also differs in the blocks
  // not in use. Channel 3 (k = 2) gets number 100 + 37 * 2 = 174.
  for (std::size_t k = 0; k < age::kMaxChannels; ++k) {
    age::ChannelSpec& channel = spec.channels[k];
    channel.gain_code = kGainCodes[k];
    // Channel 1's number is also the record's word 952, read signed: above 32767 on purpose.
    channel.id_number = static_cast<std::uint16_t>(k == 0 ? 40000 : 100 + 37 * k);
    channel.word14 = kWord14[k];
    // The divisors are 2^23 - 1 and 2^23, the largest magnitudes of a signed 24-bit number on
    // either side of zero, so channel 3's factors take these to about 3 and -3.
    channel.pos_scale = static_cast<float>(k + 1) / 8388607.0f;
    channel.neg_scale = static_cast<float>(k + 1) / 8388608.0f;
  }
  return spec;
}

std::vector<std::uint32_t> IntegerWords(std::size_t count, std::uint32_t seed) {
  // Several values share their lower 24 bits and differ only in the upper byte, such as 0x007FFFFF
  // and 0xFF7FFFFF.
  static constexpr std::uint32_t kSpecials[] = {0x00000000u, 0xAB000000u, 0x007FFFFFu, 0x00800000u,
                                                0x00FFFFFFu, 0x00000001u, 0xFF7FFFFFu, 0x80800000u,
                                                0xFF000000u, 0x00FFFF00u, 0x7F000001u, 0x00000100u};
  return WithSpecials(count, seed, kSpecials);
}

std::vector<std::uint32_t> FloatWords(std::size_t count, std::uint32_t seed) {
  // Kept as bit patterns, because a signalling NaN that passes through a float may come out quiet.
  static constexpr std::uint32_t kSpecials[] = {0x00000000u,
                                                0x80000000u,
                                                0x00000001u,
                                                0x807FFFFFu,
                                                0x7F800000u,
                                                0xFF800000u,
                                                0x7FC00000u,
                                                0x7F800001u,
                                                0x7FBFFFFFu,
                                                0xFFC00001u,
                                                0xFFFFFFFFu,
                                                0x7F7FFFFFu,
                                                std::bit_cast<std::uint32_t>(1.0f),
                                                std::bit_cast<std::uint32_t>(-1.5e-30f)};
  return WithSpecials(count, seed, kSpecials);
}

std::size_t ChannelField(std::size_t channel, std::size_t field) {
  return age::kChannelBlocks + age::kChannelBlockSize * (channel - 1) + field;
}

SampleFile FileOf(const Row& row) {
  const int channels = row.spec.channel_count;
  // A count out of range makes no frame, so the row's frames are then single words: 40 with a
  // count of 20 gives 40 words, not 800.
  const std::size_t per_frame =
      age::ChannelCountInRange(channels) ? static_cast<std::size_t>(channels) : 1;
  std::vector<std::uint32_t> words = row.words;
  // Words given by the row win, and its frames are then ignored.
  if (words.empty()) {
    const std::size_t count = row.frames * per_frame;
    words = row.spec.sample_format == age::kFloatSampleFormat
                ? FloatWords(count, SeedOf(row.name))
                : IntegerWords(count, SeedOf(row.name));
  }
  return {row.name, AgeFileImage(row.spec, words, row.trailing, row.header_words),
          SampleFile::kWritten, row.about};
}

}  // namespace boundary

std::vector<SampleFile> BoundaryFiles() {
  std::vector<SampleFile> files;
  boundary::AddHeaderRows(files);
  boundary::AddSampleRows(files);
  return files;
}

std::vector<SampleFile> ScenarioFiles() {
  // The first file has three blocks (2000, 2000 and 500 frames), the scenarios refuse the
  // second record and the last block of the first.
  static const char* const kNames[] = {"frames-4500-3ch-trailing.dat",
                                       "float-2ch-2001-frames.age",
                                       "short-1000.dat",
                                       "short-empty.dat",
                                       "unreadable-missing.dat",
                                       "unreadable-locked.dat",
                                       "frames-0.dat",
                                       kScenarioNameWithBlanks,
                                       "bad-channels-20.dat"};
  const std::vector<SampleFile> table = BoundaryFiles();
  std::vector<SampleFile> files;
  for (const char* name : kNames) {
    // A name the table does not hold is passed over, and each later record moves up one place; a
    // renamed row must be renamed in kNames too.
    const auto row = std::find_if(table.begin(), table.end(),
                                  [&](const SampleFile& file) { return file.name == name; });
    if (row != table.end()) files.push_back(*row);
  }
  return files;
}

}  // namespace zpkhost
