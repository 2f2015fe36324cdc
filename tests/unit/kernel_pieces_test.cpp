// Every kernel path against ScaleSample, one table: each row a factor set, the lengths it
// is run over and where the buffers start. Whole pieces (2000 frames, one a little
// shorter, a short one) run several unrolled trips of one factor period, then the vectors
// left over, then the last words one at a time; short lengths alone never enter the
// unrolled loop for one to three channels. The short lengths, 0 to 35 frames, run from
// buffers that leave the words unaligned, as they are inside a file's piece, with factors
// that stress the product: signs, zeros, subnormals, overflow, infinities and NaNs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "bytes/le_bytes.hpp"
#include "convert/sample_scale.hpp"
#include "support/age_fixture.hpp"

namespace varlo::convert {
namespace {

using Bits = std::uint32_t;

float F(Bits bits) {
  return std::bit_cast<float>(bits);
}

struct Pair {
  float pos;
  float neg;
};

// The second channel onwards scales the base, so that a factor taken from the wrong
// channel shows.
std::function<Pair(std::size_t)> Scaled(float pos_base, float neg_base) {
  return [=](std::size_t c) {
    return Pair{pos_base * static_cast<float>(c + 1), neg_base * static_cast<float>(2 * c + 1)};
  };
}

// Channel c takes its factors from two strides through the pool; `shift` moves both.
std::function<Pair(std::size_t)> FromPool(const std::vector<float>& pool, std::size_t shift) {
  return [&pool, shift](std::size_t c) {
    return Pair{pool[(3 * c + shift) % pool.size()], pool[(5 * c + 2 * shift + 1) % pool.size()]};
  };
}

const std::vector<float>& MixedFactors() {
  static const std::vector<float> factors = {
      1.0f,
      -1.0f,
      0.0f,
      -0.0f,
      0.5f,
      -7.3f,
      1e-40f,  // subnormal; a division by 256 would lose bits
      -3e-39f,
      std::numeric_limits<float>::denorm_min(),
      std::numeric_limits<float>::min(),
      std::numeric_limits<float>::max(),
      -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::infinity(),
      F(0x7FC01234u),  // a quiet NaN with a payload
      F(0x7F800001u),  // a signalling NaN
      F(0xFFC00005u),  // a negative NaN
      0.1f,
  };
  return factors;
}
// Finite factors of one sign, so that a path may take its shortcut for such channels.
const std::vector<float>& PositiveFactors() {
  static const std::vector<float> factors = {1.0f,   0.1f,  3.0517578e-05f, 2.5f,
                                             1e-30f, 7e30f, 0x1.8p-130f,    3e38f};
  return factors;
}
const std::vector<float>& NegativeFactors() {
  static const std::vector<float> factors = {-1.0f, -0.1f, -3.0517578e-05f, -2.5f, -1e-30f};
  return factors;
}

std::vector<std::size_t> UpTo(std::size_t last) {
  std::vector<std::size_t> lengths(last + 1);
  std::iota(lengths.begin(), lengths.end(), std::size_t{0});
  return lengths;
}

struct KernelRow {
  std::string name;
  std::function<Pair(std::size_t)> factors;
  std::vector<std::size_t> frames;
  std::size_t in_offset;          // bytes before the first input word
  std::size_t out_offset;         // bytes before the first output word
  std::optional<bool> prescaled;  // whether the vector paths may skip the sign extension
};

std::vector<KernelRow> KernelRows() {
  const std::vector<std::size_t> pieces = {2000, 1993, 67};
  // Two of the widest vectors and a tail.
  const std::vector<std::size_t> short_lengths = UpTo(2 * 16 + 3);
  std::vector<KernelRow> rows = {
      {"calibrated", Scaled(1.0e-6f, 1.1e-6f), pieces, 0, 0, true},
      {"opposite signs", Scaled(2.0f, -0.5f), pieces, 0, 0, false},
      {"tiny subnormal", Scaled(std::numeric_limits<float>::denorm_min(), 3.0f), pieces, 0, 0,
       false},
      // Whole words before a cache line: a path that first walks to the line's start must
      // still begin the vectors at the right pattern position.
      {"calibrated, 1 word on", Scaled(1.0e-6f, 1.1e-6f), pieces, 4, 4, true},
      {"calibrated, 2 words on", Scaled(1.0e-6f, 1.1e-6f), pieces, 8, 8, true},
      {"opposite signs, 3 words on", Scaled(2.0f, -0.5f), pieces, 12, 12, false},
  };
  const std::pair<const char*, const std::vector<float>*> pools[] = {
      {"mixed", &MixedFactors()},
      {"positive", &PositiveFactors()},
      {"negative", &NegativeFactors()}};
  // The input k words off the output, for every k below a vector: whatever the buffers'
  // own places, one of these starts the output at each word of a cache line while the
  // input, walked to the start of a line first, does not.
  for (std::size_t k = 1; k < 16; ++k) {
    rows.push_back({"calibrated, input " + std::to_string(k) + " words on",
                    Scaled(1.0e-6f, 1.1e-6f),
                    {1993, 67},
                    4 * k,
                    0,
                    true});
  }
  for (const auto& [name, pool] : pools) {
    for (std::size_t shift = 0; shift < 2; ++shift) {
      rows.push_back({std::string(name) + " pool, shift " + std::to_string(shift),
                      FromPool(*pool, shift), short_lengths, 1, 3, std::nullopt});
    }
  }
  return rows;
}

// Words of every kind: pseudo-random ones with any upper byte, which every path must
// ignore, and the edges of 24 bits.
std::vector<std::uint8_t> TestBytes(std::size_t count, std::uint32_t seed) {
  static const std::array<Bits, 9> edges = {0x00000000u, 0xFF000000u, 0x00000001u,
                                            0xFFFFFFFFu, 0x00800000u, 0x007FFFFFu,
                                            0xAB000000u, 0x80FFFFFFu, 0x7F800000u};
  std::vector<Bits> words = testing::PatternWords(1, count, seed);
  for (std::size_t i = 0; i < count; i += 3) words[i] = edges[(i / 3 + seed) % edges.size()];
  std::vector<std::uint8_t> bytes(4 * count);
  for (std::size_t i = 0; i < count; ++i) store_u32_le(&bytes[4 * i], words[i]);
  return bytes;
}

bool AllGuard(std::vector<std::uint8_t>::const_iterator from,
              std::vector<std::uint8_t>::const_iterator to) {
  return std::all_of(from, to, [](std::uint8_t b) { return b == 0xEE; });
}

TEST(ConvertWords, EveryPathMatchesScaleSampleInPlaceAndNotForEveryRowAndChannelCount) {
  constexpr std::size_t kGuard = 64;
  for (const KernelRow& row : KernelRows()) {
    for (std::size_t nch = 1; nch <= age::kMaxChannels; ++nch) {
      std::vector<float> pos(nch);
      std::vector<float> neg(nch);
      for (std::size_t c = 0; c < nch; ++c) {
        const Pair pair = row.factors(c);
        pos[c] = pair.pos;
        neg[c] = pair.neg;
      }
      const FactorPattern factors = MakeFactorPattern(pos, neg);
      if (row.prescaled) {
        ASSERT_EQ(factors.prescaled, *row.prescaled) << row.name << ", nch " << nch;
      }
      for (const std::size_t frames : row.frames) {
        const std::size_t count = nch * frames;
        const std::vector<std::uint8_t> bytes =
            TestBytes(count, static_cast<std::uint32_t>(nch * 100 + frames));
        std::vector<std::uint8_t> in(row.in_offset + bytes.size());
        std::copy(bytes.begin(), bytes.end(),
                  in.begin() + static_cast<std::ptrdiff_t>(row.in_offset));
        for (const KernelPath path : AvailableKernelPaths()) {
          const std::string where = std::string(KernelPathName(path)) + ", " + row.name + ", nch " +
                                    std::to_string(nch) + ", frames " + std::to_string(frames);
          std::vector<std::uint8_t> out(row.out_offset + bytes.size() + kGuard, 0xEE);
          ConvertWordsWith(path, in.data() + row.in_offset, out.data() + row.out_offset, count,
                           factors);
          std::vector<std::uint8_t> in_place = bytes;
          ConvertWordsWith(path, in_place.data(), in_place.data(), count, factors);
          for (std::size_t i = 0; i < count; ++i) {
            const auto word = static_cast<std::int32_t>(load_u32_le(&bytes[4 * i]));
            const Bits expected =
                std::bit_cast<Bits>(ScaleSample(word, pos[i % nch], neg[i % nch]));
            ASSERT_EQ(load_u32_le(&out[row.out_offset + 4 * i]), expected)
                << where << ", word " << i << " = " << static_cast<Bits>(word);
            ASSERT_EQ(load_u32_le(&in_place[4 * i]), expected) << where << ", in place, word " << i;
          }
          const auto first_output = out.begin() + static_cast<std::ptrdiff_t>(row.out_offset);
          ASSERT_TRUE(AllGuard(out.begin(), first_output))
              << where << ": written before the output";
          ASSERT_TRUE(AllGuard(out.end() - kGuard, out.end()))
              << where << ": written past the output";
        }
      }
    }
  }
}

TEST(ConvertWordsPieces, ChannelCountsOutsideOneToSixteenGiveAPatternThatConvertsNothing) {
  const std::vector<float> seventeen(17, 1.0f);
  const std::vector<float> one(1, 1.0f);
  const std::vector<float> none;
  const std::array<FactorPattern, 3> patterns = {MakeFactorPattern(seventeen, seventeen),
                                                 MakeFactorPattern(none, none),
                                                 MakeFactorPattern(one, seventeen)};
  const std::vector<std::uint8_t> in = TestBytes(64, 7);
  for (const FactorPattern& factors : patterns) {
    EXPECT_EQ(factors.period, 0u);
    for (const KernelPath path : AvailableKernelPaths()) {
      std::vector<std::uint8_t> out(in.size(), 0xEE);
      ConvertWordsWith(path, in.data(), out.data(), 64, factors);
      EXPECT_EQ(out, std::vector<std::uint8_t>(in.size(), 0xEE)) << KernelPathName(path);
    }
  }
}

}  // namespace
}  // namespace varlo::convert
