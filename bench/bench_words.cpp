/*
 * Generates repeatable sample words and per-channel factors, so that separate runs and programs
 * work on identical input.
 */
#include "bench/bench_words.hpp"

#include <array>

#include "bytes/le_bytes.hpp"

namespace varlo::bench {

void FillWords(std::uint8_t* out, std::size_t words, std::uint64_t& state) {
  for (std::size_t i = 0; i < words; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;  // a 64-bit LCG
    // The low bits of such a generator repeat quickly, bit 0 merely alternating, so the word is
    // the upper half.
    store_u32_le(out + 4 * i, static_cast<std::uint32_t>(state >> 32));
  }
}

std::vector<std::uint8_t> PieceBytes(std::size_t words) {
  std::vector<std::uint8_t> bytes(4 * words);
  std::uint64_t state = 1;
  FillWords(bytes.data(), words, state);
  return bytes;
}

float BenchPosScale(std::size_t channel) {
  // Counting from 1 keeps channel 0 from a zero factor.
  return 1.0e-6f * static_cast<float>(channel + 1);
}
float BenchNegScale(std::size_t channel) {
  return 1.1e-6f * static_cast<float>(channel + 1);
}

convert::FactorPattern BenchFactors(std::size_t nch) {
  std::array<float, 16> pos{};
  std::array<float, 16> neg{};
  for (std::size_t c = 0; c < nch; ++c) {
    pos[c] = BenchPosScale(c);
    neg[c] = BenchNegScale(c);
  }
  // The spans cover just the filled entries; nch must not exceed 16.
  return convert::MakeFactorPattern(std::span(pos).first(nch), std::span(neg).first(nch));
}

}  // namespace varlo::bench
