// The conversion loops behind ConvertWords. Each vector path runs whole vectors and hands
// the last words to the same per-word routine as the scalar path, or (16 wide) to one vector
// of the same operations with the lanes past the end masked off, so they cannot drift.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytes/le_bytes.hpp"
#include "convert/sample_scale.hpp"

namespace varlo::convert::kernels {

#if defined(__SSE2__)
inline constexpr bool kHaveSse2 = true;
#else
inline constexpr bool kHaveSse2 = false;
#endif
#if defined(__i386__) || defined(__x86_64__)
inline constexpr bool kHaveAvx2 = true;  // built with a target attribute, used after a CPU check
#else
inline constexpr bool kHaveAvx2 = false;
#endif
// 64-bit builds only: the 32-bit plug-in keeps the paths it was measured with.
#if defined(__x86_64__)
inline constexpr bool kHaveAvx512 = true;
#else
inline constexpr bool kHaveAvx512 = false;
#endif

// Words first..words-1 of a piece, one at a time; `first` gives the pattern position. The
// empty pattern (period 0) converts nothing.
inline void ConvertScalar(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                          const FactorPattern& factors, std::size_t first) {
  if (factors.period == 0 || factors.period > FactorPattern::kMaxPeriod) return;
  std::size_t k = first % factors.period;
  for (std::size_t i = first; i < words; ++i) {
    const auto word = static_cast<std::int32_t>(load_u32_le(in + 4 * i));
    store_f32_le(out + 4 * i, ScaleSample(word, factors.pos[k], factors.neg[k]));
    if (++k == factors.period) k = 0;
  }
}

void ConvertSse2(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                 const FactorPattern& factors);
void ConvertAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                 const FactorPattern& factors);
void ConvertAvx512(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                   const FactorPattern& factors);

}  // namespace varlo::convert::kernels
