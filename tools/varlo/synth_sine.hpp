// A sine for two arguments at once in a handful of vector operations, within a unit or two
// in the last place of std::sin for |x| < kFastSineLimit. A call of std::sin costs as much
// as the rest of a synthetic sample three times over; synth computes its samples with this
// one and takes std::sin only for a sample whose stored word the difference could change.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace varlo::cli {

// Two lanes: what every x86-64 and AArch64 processor has, with no question of calling
// convention; the compiler gives it vector instructions at any optimisation level.
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));
using BitsPair = std::uint64_t __attribute__((vector_size(2 * sizeof(std::uint64_t))));

inline constexpr double kFastSineLimit = 0x1p30;

// (-1)^j / (2j+1)!, the Taylor series of sin. Past the x^19 term it adds less than 3e-16
// on [-pi/2, pi/2]; every factorial up to 19! is a double exactly, so each coefficient is
// rounded once.
inline constexpr std::array<double, 10> kSineTaylor = [] {
  std::array<double, 10> coefficients{};
  double factorial = 1.0;
  for (std::size_t j = 0; j < coefficients.size(); ++j) {
    const auto odd = static_cast<double>(2 * j + 1);
    if (j > 0) factorial *= (odd - 1.0) * odd;
    coefficients[j] = (j % 2 == 0 ? 1.0 : -1.0) / factorial;
  }
  return coefficients;
}();

// sin of both lanes, for |x| < kFastSineLimit.
inline DoublePair FastSines(DoublePair x) {
  // x = k pi + r with |r| <= pi/2, and sin x = (-1)^k sin r. Adding 1.5 * 2^52 rounds
  // x / pi to a whole k and leaves k in the low bits, its parity in the lowest. pi is
  // taken in three parts, the first two with 24 significant bits, so that for |k| < 2^29
  // k times either is exact, and so is each subtraction (its result is a multiple of the
  // finer quantum and fits in 53 bits): r carries one rounding, of the last step.
  constexpr double kInversePi = 0x1.45f306dc9c883p-2;
  constexpr double kPi1 = 0x1.921fb6p+1, kPi2 = -0x1.777a5cp-24, kPi3 = -0x1.ee59d9cceba4p-49;
  constexpr double kRoundToWhole = 0x1.8p52;
  const DoublePair shifted = x * kInversePi + kRoundToWhole;
  const DoublePair k = shifted - kRoundToWhole;
  const DoublePair r = ((x - k * kPi1) - k * kPi2) - k * kPi3;
  const DoublePair r2 = r * r;
  // Written out rather than looped, so that no compiler keeps a loop in the chain.
  constexpr const std::array<double, 10>& c = kSineTaylor;
  const DoublePair tail =
      c[1] +
      r2 * (c[2] +
            r2 * (c[3] +
                  r2 * (c[4] + r2 * (c[5] + r2 * (c[6] + r2 * (c[7] + r2 * (c[8] + r2 * c[9])))))));
  const DoublePair sine = r + r * r2 * tail;
  return std::bit_cast<DoublePair>(std::bit_cast<BitsPair>(sine) ^
                                   (std::bit_cast<BitsPair>(shifted) << 63));
}

}  // namespace varlo::cli
