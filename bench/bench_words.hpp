// Sample words and factors shared by the benchmarks and the instruction-count driver:
// every sign and magnitude, with noise in the ignored upper byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/sample_scale.hpp"

namespace varlo::bench {

// `words` little-endian sample words from a fixed pseudo-random sequence.
std::vector<std::uint8_t> PieceBytes(std::size_t words);
// Writes the same sequence continued from `state` into `out`, 4 bytes a word.
void FillWords(std::uint8_t* out, std::size_t words, std::uint64_t& state);
// Distinct factor pairs per channel, as a calibrated recorder would write them.
float BenchPosScale(std::size_t channel);
float BenchNegScale(std::size_t channel);
convert::FactorPattern BenchFactors(std::size_t nch);

}  // namespace varlo::bench
