// The vector loops over whole pieces: each path runs several unrolled trips of one factor
// period, then the vectors left over, then the last words one at a time. A piece of 2000
// frames, one a little shorter and a short one reach every one of those stages for every
// channel count; short lengths alone never enter the unrolled loop for one to three channels.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bytes/le_bytes.hpp"
#include "convert/sample_scale.hpp"
#include "support/age_fixture.hpp"

namespace varlo::convert {
namespace {

struct FactorCase {
  const char* name;
  bool prescaled;  // whether the pattern lets the vector paths skip the sign extension
  float pos_base;
  float neg_base;
};

// The second channel onwards scales the base, so that a factor taken from the wrong
// channel shows.
const std::array<FactorCase, 3> kFactorCases = {{
    {"calibrated", true, 1.0e-6f, 1.1e-6f},
    {"opposite signs", false, 2.0f, -0.5f},
    {"tiny subnormal", false, std::numeric_limits<float>::denorm_min(), 3.0f},
}};

std::vector<std::uint8_t> PieceBytes(std::size_t words, std::uint32_t seed) {
  const std::vector<std::uint32_t> values = testing::PatternWords(1, words, seed);
  std::vector<std::uint8_t> bytes(4 * words);
  // Noise in the upper byte, which every path must ignore.
  for (std::size_t i = 0; i < words; ++i)
    store_u32_le(&bytes[4 * i], values[i] ^ static_cast<std::uint32_t>(i << 24));
  return bytes;
}

TEST(ConvertWordsPieces, EveryPathMatchesScaleSampleOverWholePiecesInPlaceAndNot) {
  constexpr std::array<std::size_t, 3> kFrames = {2000, 1993, 67};
  for (const FactorCase& fc : kFactorCases) {
    for (std::size_t nch = 1; nch <= 16; ++nch) {
      std::vector<float> pos(nch);
      std::vector<float> neg(nch);
      for (std::size_t c = 0; c < nch; ++c) {
        pos[c] = fc.pos_base * static_cast<float>(c + 1);
        neg[c] = fc.neg_base * static_cast<float>(2 * c + 1);
      }
      const FactorPattern factors = MakeFactorPattern(pos, neg);
      ASSERT_EQ(factors.prescaled, fc.prescaled) << fc.name << ", nch " << nch;
      for (const std::size_t frames : kFrames) {
        const std::size_t words = nch * frames;
        const std::vector<std::uint8_t> in = PieceBytes(words, static_cast<std::uint32_t>(nch));
        for (const KernelPath path : AvailableKernelPaths()) {
          std::vector<std::uint8_t> out(in.size() + 4, 0xEE);
          ConvertWordsWith(path, in.data(), out.data(), words, factors);
          std::vector<std::uint8_t> in_place = in;
          ConvertWordsWith(path, in_place.data(), in_place.data(), words, factors);
          const std::string where = std::string(KernelPathName(path)) + ", " + fc.name + ", nch " +
                                    std::to_string(nch) + ", frames " + std::to_string(frames);
          for (std::size_t i = 0; i < words; ++i) {
            const auto word = static_cast<std::int32_t>(load_u32_le(&in[4 * i]));
            const auto expected =
                std::bit_cast<std::uint32_t>(ScaleSample(word, pos[i % nch], neg[i % nch]));
            ASSERT_EQ(load_u32_le(&out[4 * i]), expected) << where << ", word " << i;
            ASSERT_EQ(load_u32_le(&in_place[4 * i]), expected) << where << ", in place, word " << i;
          }
          ASSERT_EQ(load_u32_le(&out[4 * words]), 0xEEEEEEEEu) << where << ": written past the end";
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
  const std::vector<std::uint8_t> in = PieceBytes(64, 7);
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
