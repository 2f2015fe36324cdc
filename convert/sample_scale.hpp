// Sample decoding: 24-bit integer words become float32 values scaled by the channel's
// factor for positive values or its factor for zero and negative values. The frames stay
// interleaved exactly as in the file; only the words change.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "age/age_header.hpp"

namespace varlo::convert {

inline constexpr std::size_t kMaxPieceFrames = 2000;
inline constexpr std::size_t kSampleBytes = 4;

// One sample: the low 24 bits of the word, sign-extended, converted to float32 and
// multiplied once by pos (values above 0) or neg (0 and below). The upper byte is ignored.
inline float ScaleSample(std::int32_t word, float pos, float neg) {
  const std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(word) << 8) >> 8;
  // The factor is picked with a bit mask: written as `v > 0 ? pos : neg` the compiler makes
  // a branch, which recorded signs mispredict about every other sample.
  const std::uint32_t positive = 0u - static_cast<std::uint32_t>(v > 0);
  const float factor = std::bit_cast<float>((std::bit_cast<std::uint32_t>(pos) & positive) |
                                            (std::bit_cast<std::uint32_t>(neg) & ~positive));
  return static_cast<float>(v) * factor;
}

// The two factors of every word position over one period of the interleaved frames: word i
// of a piece belongs to channel i mod nch, so the factors repeat every lcm(nch, 8) words,
// a whole number of 4- and 8-wide vectors (16-wide ones span one period or two). Make patterns with
// MakeFactorPattern; the vector paths also read the prescaled copies, which only it fills.
struct FactorPattern {
  static constexpr std::size_t kMaxPeriod = 120;  // lcm(15, 8)
  // Each list runs on past its period by the widest vector, repeating itself, so that the
  // factors of any 16 words from a position below the period lie side by side.
  static constexpr std::size_t kRunOn = 16;
  static constexpr std::size_t kListSize = kMaxPeriod + kRunOn;
  std::size_t channels = 0;
  std::size_t period = 0;
  alignas(64) std::array<float, kListSize> pos{};
  alignas(64) std::array<float, kListSize> neg{};
  // True when every factor divided by 256 is exact and each channel's two factors are finite
  // with the same sign. The vector paths may then skip the sign extension: the word shifted
  // left by 8 is 256 v exactly, (256 v) (f / 256) rounds the very product v f, and a zero
  // word gives the same signed zero through either factor, so the sign bit alone can pick.
  bool prescaled = false;
  alignas(64) std::array<float, kListSize> pos_by_256{};
  alignas(64) std::array<float, kListSize> neg_by_256{};
};

// The pattern for channels 1..nch of the header; nch must lie in 1..16.
FactorPattern MakeFactorPattern(const age::HeaderView& header, std::size_t nch);
// The pattern for explicit per-channel factors (at most 16 channels).
FactorPattern MakeFactorPattern(std::span<const float> pos, std::span<const float> neg);

enum class KernelPath { kScalar, kSse2, kAvx2, kAvx512 };
const char* KernelPathName(KernelPath path);

// The paths this build contains and this processor runs, scalar first.
std::vector<KernelPath> AvailableKernelPaths();
// The fastest available path; found once per process and never changed.
KernelPath BestKernelPath();

// Converts `words` little-endian sample words at `in` into float32 values at `out`, word i
// with the factors of pattern position i mod period, on the best path or on `path` (which
// must be one of AvailableKernelPaths()). `in` and `out` may be the same buffer (in-place
// conversion) but must not otherwise overlap.
void ConvertWords(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                  const FactorPattern& factors);
void ConvertWordsWith(KernelPath path, const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                      const FactorPattern& factors);

}  // namespace varlo::convert
