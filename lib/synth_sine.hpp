// A sine for two or four arguments at once in a handful of vector operations, within a unit
// or two in the last place of std::sin for |x| < kFastSineLimit. A call of std::sin costs as
// much as the rest of a synthetic sample three times over; synth computes its samples with
// this one and takes std::sin only for a sample whose stored word the difference could
// change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varlo::lib {

// Two lanes are what every x86-64 and AArch64 processor has; four fill an AVX2 register,
// for code built for it. The compiler gives either vector instructions at any optimisation
// level, and every lane the same IEEE operations, so both widths agree bit for bit.
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));
using DoubleQuad = double __attribute__((vector_size(4 * sizeof(double))));

// The lanes' bits, for the sign.
template <typename Doubles>
struct LaneBits;
template <>
struct LaneBits<DoublePair> {
  using type = std::uint64_t __attribute__((vector_size(2 * sizeof(std::uint64_t))));
};
template <>
struct LaneBits<DoubleQuad> {
  using type = std::uint64_t __attribute__((vector_size(4 * sizeof(std::uint64_t))));
};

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

// Every lane's angle x, |x| < kFastSineLimit, becomes its sine. Always inlined, and the
// lanes passed by reference, so that a caller built for AVX2 gets the four-lane form in its
// own instructions and no call passes a vector wider than the baseline's.
template <typename Doubles>
[[gnu::always_inline]] inline void FastSines(Doubles& lanes) {
  using Bits = typename LaneBits<Doubles>::type;
  const Doubles x = lanes;
  // x = k pi + r with |r| <= pi/2, and sin x = (-1)^k sin r. Adding 1.5 * 2^52 rounds
  // x / pi to a whole k and leaves k in the low bits, its parity in the lowest. pi is
  // taken in three parts, the first two with 24 significant bits, so that for |k| < 2^29
  // (which kFastSineLimit keeps) k times either is exact, and so is each subtraction (its
  // result is a multiple of the finer quantum and fits in 53 bits): r carries one rounding,
  // of the last step.
  constexpr double kInversePi = 0x1.45f306dc9c883p-2;
  constexpr double kPi1 = 0x1.921fb6p+1, kPi2 = -0x1.777a5cp-24, kPi3 = -0x1.ee59d9cceba4p-49;
  constexpr double kRoundToWhole = 0x1.8p52;
  const Doubles shifted = x * kInversePi + kRoundToWhole;
  const Doubles k = shifted - kRoundToWhole;
  const Doubles r = ((x - k * kPi1) - k * kPi2) - k * kPi3;
  const Doubles r2 = r * r;
  // Written out rather than looped, so that no compiler keeps a loop in the chain.
  constexpr const std::array<double, 10>& c = kSineTaylor;
  const Doubles tail =
      c[1] +
      r2 * (c[2] +
            r2 * (c[3] +
                  r2 * (c[4] + r2 * (c[5] + r2 * (c[6] + r2 * (c[7] + r2 * (c[8] + r2 * c[9])))))));
  const Doubles sine = r + r * r2 * tail;
  // The bits through memcpy: std::bit_cast would return the wide vector from a function.
  Bits sine_bits, k_bits;
  std::memcpy(&sine_bits, &sine, sizeof sine);
  std::memcpy(&k_bits, &shifted, sizeof shifted);
  sine_bits ^= k_bits << 63;
  std::memcpy(&lanes, &sine_bits, sizeof lanes);
}

}  // namespace varlo::lib
