#include "convert/sample_scale.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "age/age_writer.hpp"
#include "bytes/le_bytes.hpp"

namespace varlo::convert {
namespace {

using Bits = std::uint32_t;

// Factors are handled as bit patterns so that no NaN payload is lost on its way to the test.
float F(Bits bits) {
  return std::bit_cast<float>(bits);
}
Bits B(float value) {
  return std::bit_cast<Bits>(value);
}

constexpr Bits kQuietNanWithPayload = 0x7FC01234u;

std::string PathName(KernelPath path) {
  return KernelPathName(path);
}

std::vector<std::uint8_t> WordBytes(const std::vector<Bits>& words) {
  std::vector<std::uint8_t> bytes(4 * words.size());
  for (std::size_t i = 0; i < words.size(); ++i) store_u32_le(&bytes[4 * i], words[i]);
  return bytes;
}

struct DecodeCase {
  const char* name;
  std::array<std::uint8_t, 4> file_bytes;
  float pos;
  float neg;
  float expected;
};

TEST(ScaleSample, DecodesTheLow24BitsAndScalesBySign) {
  const std::vector<DecodeCase> cases = {
      {"+1", {0x01, 0x00, 0x00, 0x00}, 3.0f, -7.0f, 3.0f},
      {"+1, upper byte ignored", {0x01, 0x00, 0x00, 0xFF}, 3.0f, -7.0f, 3.0f},
      {"-1", {0xFF, 0xFF, 0xFF, 0x00}, 3.0f, -7.0f, 7.0f},
      {"-1, upper byte 0x7F", {0xFF, 0xFF, 0xFF, 0x7F}, 3.0f, -7.0f, 7.0f},
      {"most negative", {0x00, 0x00, 0x80, 0x00}, 3.0f, 0.5f, -4194304.0f},
      {"most positive", {0xFF, 0xFF, 0x7F, 0x00}, 0.25f, 3.0f, 2097151.75f},
      // Zero goes through neg: with neg positive and pos negative, only neg gives +0.
      {"zero", {0x00, 0x00, 0x00, 0x00}, -2.0f, 5.0f, 0.0f},
      {"zero, upper byte 0xAB", {0x00, 0x00, 0x00, 0xAB}, -2.0f, 5.0f, 0.0f},
      {"zero through a negative neg", {0x00, 0x00, 0x00, 0xAB}, 2.0f, -5.0f, -0.0f},
      {"+3", {0x03, 0x00, 0x00, 0x00}, 2.0f, 0.5f, 6.0f},
      {"-3", {0xFD, 0xFF, 0xFF, 0x00}, 2.0f, 0.5f, -1.5f},
      {"-3, upper byte 0x12", {0xFD, 0xFF, 0xFF, 0x12}, 2.0f, 0.5f, -1.5f},
  };
  for (const DecodeCase& c : cases) {
    const std::int32_t word = load_i32_le(c.file_bytes.data());
    EXPECT_EQ(B(ScaleSample(word, c.pos, c.neg)), B(c.expected)) << c.name;

    // Nineteen copies: whole vectors of every width and a tail of the one-at-a-time routine.
    const std::vector<Bits> words(19, static_cast<Bits>(word));
    const std::vector<std::uint8_t> in = WordBytes(words);
    const std::array<float, 1> pos{c.pos};
    const std::array<float, 1> neg{c.neg};
    const FactorPattern factors = MakeFactorPattern(pos, neg);
    for (KernelPath path : AvailableKernelPaths()) {
      std::vector<std::uint8_t> out(in.size(), 0xEE);
      ConvertWordsWith(path, in.data(), out.data(), words.size(), factors);
      for (std::size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(load_u32_le(&out[4 * i]), B(c.expected))
            << c.name << ", " << PathName(path) << ", word " << i;
      }
    }
  }
}

TEST(HeaderFactors, ScaleEachChannelWithItsOwnPairAndKeepTheFramesInterleaved) {
  age::HeaderSpec spec;
  spec.channel_count = 2;
  spec.channels[0].pos_scale = 2.0f;
  spec.channels[0].neg_scale = 0.5f;
  spec.channels[1].pos_scale = 10.0f;
  spec.channels[1].neg_scale = 100.0f;
  spec.channels[2].pos_scale = 1e6f;  // a third block that two channels must never reach
  spec.channels[2].neg_scale = 1e6f;
  const age::HeaderBytes header = age::EncodeHeader(spec);

  // Frame after frame: channel 1, then channel 2.
  const std::vector<std::int32_t> values = {1, 1, -1, -1, 3, -3, 0, 2, -2, 0, 7, 8};
  const std::vector<float> expected = {2, 10, -0.5f, -100, 6, -300, 0, 20, -1, 0, 14, 80};
  std::vector<Bits> words;
  for (std::int32_t v : values) words.push_back(static_cast<Bits>(v) & 0x00FFFFFFu);
  const std::vector<std::uint8_t> raw = WordBytes(words);

  std::vector<std::uint8_t> out(raw.size() + 8, 0xEE);
  const FactorPattern factors = MakeFactorPattern(age::HeaderView(header), 2);
  ConvertWords(raw.data(), out.data(), 2 * 6, factors);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(load_u32_le(&out[4 * i]), B(expected[i])) << "entry " << i;
  }
  EXPECT_EQ(load_u32_le(&out[raw.size()]), 0xEEEEEEEEu) << "written past the piece";
}

// All 2^24 sample values, each with one of several upper bytes, through every path.
TEST(ConvertWords, EveryPathMatchesScaleSampleForEvery24BitValue) {
  struct Pair {
    float pos;
    float neg;
  };
  // Products that cross from subnormal to normal on one side and round on the other, once
  // with factors of opposite signs and once with factors a path may prescale; then NaN and
  // infinity, where 0 times infinity must give the same NaN as the reference.
  const std::vector<Pair> pairs = {
      {1e-40f, -3.7f},
      {0x1.8p-130f, 3.7f},
      {F(kQuietNanWithPayload), -std::numeric_limits<float>::infinity()},
  };

  constexpr std::array<Bits, 4> kUpperBytes = {0x00, 0xFF, 0x80, 0x5A};
  constexpr std::size_t kChunk = 1 << 16;
  constexpr std::size_t kValues = std::size_t{1} << 24;
  const std::vector<KernelPath> paths = AvailableKernelPaths();

  std::vector<std::uint8_t> in(4 * kChunk);
  std::vector<std::uint8_t> expected(4 * kChunk);
  std::vector<std::uint8_t> out(4 * kChunk);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const std::array<float, 1> pos{pairs[p].pos};
    const std::array<float, 1> neg{pairs[p].neg};
    const FactorPattern factors = MakeFactorPattern(pos, neg);
    std::vector<std::size_t> mismatches(2 * paths.size(), 0);
    std::vector<Bits> first_bad(2 * paths.size(), 0);
    for (std::size_t base = 0; base < kValues; base += kChunk) {
      for (std::size_t i = 0; i < kChunk; ++i) {
        const auto value = static_cast<Bits>(base + i);
        const Bits word = value | (kUpperBytes[(value + p) % kUpperBytes.size()] << 24);
        store_u32_le(&in[4 * i], word);
        store_f32_le(&expected[4 * i],
                     ScaleSample(static_cast<std::int32_t>(word), pairs[p].pos, pairs[p].neg));
      }
      // Into another buffer and in place: a path may take a loop of its own for each.
      for (std::size_t k = 0; k < 2 * paths.size(); ++k) {
        if (k < paths.size()) {
          ConvertWordsWith(paths[k], in.data(), out.data(), kChunk, factors);
        } else {
          out = in;
          ConvertWordsWith(paths[k - paths.size()], out.data(), out.data(), kChunk, factors);
        }
        // Compared as a whole, and word by word only to describe a difference.
        if (std::memcmp(out.data(), expected.data(), out.size()) == 0) continue;
        for (std::size_t i = 0; i < kChunk; ++i) {
          if (std::memcmp(&out[4 * i], &expected[4 * i], 4) != 0 && mismatches[k]++ == 0) {
            first_bad[k] = load_u32_le(&in[4 * i]);
          }
        }
      }
    }
    for (std::size_t k = 0; k < 2 * paths.size(); ++k) {
      EXPECT_EQ(mismatches[k], 0u)
          << PathName(paths[k % paths.size()]) << (k < paths.size() ? "" : ", in place")
          << ", pair " << p << ", first differing word " << first_bad[k];
    }
  }
}

}  // namespace
}  // namespace varlo::convert
