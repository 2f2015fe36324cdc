/*
 * Builds the repeating factor tables for sample conversion and chooses the loop that applies them.
 * Both MakeFactorPattern forms end in RepeatFactors, which fills the plain and the divided lists
 * and decides whether the divided ones may be used. ConvertWords then passes the pattern to the
 * widest path that both build and processor support, a choice cached for the process.
 */
#include "convert/sample_scale.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "bytes/le_bytes.hpp"
#include "convert/kernels.hpp"

namespace varlo::convert {
namespace {

constexpr float kOneIn256 = 1.0f / 256.0f;

// f / 256 is exact unless f is so small that the division loses bits below the subnormal
// range; infinities and NaNs are refused by the finiteness test before this is asked.
bool DividesBy256Exactly(float f) {
  // Compares bits after a round trip: 1.0f returns unchanged, while the smallest subnormal,
  // 2^-149, becomes zero on the way down and fails. Comparing bits also keeps -0.0f distinct from
  // 0.0f.
  return std::bit_cast<std::uint32_t>(f * kOneIn256 * 256.0f) == std::bit_cast<std::uint32_t>(f);
}

bool CanPrescale(float pos, float neg) {
  return std::isfinite(pos) && std::isfinite(neg) && std::signbit(pos) == std::signbit(neg) &&
         DividesBy256Exactly(pos) && DividesBy256Exactly(neg);
}

// Channel counts outside 1..16 (or unequal factor lists) give the empty pattern, period 0,
// with which every path converts nothing instead of reading past the lists.
FactorPattern RepeatFactors(std::span<const float> pos, std::span<const float> neg) {
  FactorPattern pattern;
  if (pos.empty() || pos.size() > age::kMaxChannels || neg.size() != pos.size()) return pattern;
  pattern.channels = pos.size();
  // A multiple of 8 keeps the period in whole 8-word vectors: 3 channels give 24 words, 6 channels
  // also 24, and 16 channels 16.
  pattern.period = std::lcm(pattern.channels, std::size_t{8});
  pattern.prescaled = true;
  for (std::size_t c = 0; c < pattern.channels; ++c) {
    // One unsuitable channel turns prescaling off for the whole pattern, because the flag selects
    // a single loop for all channels.
    pattern.prescaled = pattern.prescaled && CanPrescale(pos[c], neg[c]);
  }
  // Fills the run-on too: with 3 channels, 24 + 16 = 40 entries, where entry 24 repeats channel 0.
  for (std::size_t i = 0; i < pattern.period + FactorPattern::kRunOn; ++i) {
    pattern.pos[i] = pos[i % pattern.channels];
    pattern.neg[i] = neg[i % pattern.channels];
    pattern.pos_by_256[i] = pattern.pos[i] * kOneIn256;
    pattern.neg_by_256[i] = pattern.neg[i] * kOneIn256;
  }
  return pattern;
}

bool CpuHasAvx2() {
#if defined(__i386__) || defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

bool CpuHasAvx512() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

}  // namespace

FactorPattern MakeFactorPattern(const age::HeaderView& header, std::size_t nch) {
  // Must precede the loop below, which would otherwise write past the fixed arrays.
  if (nch > age::kMaxChannels) return FactorPattern{};
  std::array<float, age::kMaxChannels> pos{};
  std::array<float, age::kMaxChannels> neg{};
  for (std::size_t j = 1; j <= nch; ++j) {
    // Header channels count from 1, the arrays from 0.
    pos[j - 1] = header.pos_scale(j);
    neg[j - 1] = header.neg_scale(j);
  }
  return RepeatFactors(std::span(pos).first(nch), std::span(neg).first(nch));
}

FactorPattern MakeFactorPattern(std::span<const float> pos, std::span<const float> neg) {
  return RepeatFactors(pos, neg);
}

const char* KernelPathName(KernelPath path) {
  switch (path) {
    case KernelPath::kScalar:
      return "scalar";
    case KernelPath::kSse2:
      return "sse2";
    case KernelPath::kAvx2:
      return "avx2";
    case KernelPath::kAvx512:
      return "avx512";
  }
  return "unknown";
}

// The order matters: BestKernelPath takes the last entry, so paths go from narrowest to widest.
// Scalar is always present, so the list is never empty.
std::vector<KernelPath> AvailableKernelPaths() {
  std::vector<KernelPath> paths{KernelPath::kScalar};
  if (kernels::kHaveSse2) paths.push_back(KernelPath::kSse2);
  if (kernels::kHaveAvx2 && CpuHasAvx2()) paths.push_back(KernelPath::kAvx2);
  if (kernels::kHaveAvx512 && CpuHasAvx512()) paths.push_back(KernelPath::kAvx512);
  return paths;
}

KernelPath BestKernelPath() {
  static const KernelPath best = AvailableKernelPaths().back();
  return best;
}

void ConvertWordsWith(KernelPath path, const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                      const FactorPattern& factors) {
  // Only the build is checked here, not the processor; a path that was not built falls through to
  // the scalar loop.
  switch (path) {
    case KernelPath::kAvx512:
      if (kernels::kHaveAvx512) return kernels::ConvertAvx512(in, out, words, factors);
      break;
    case KernelPath::kAvx2:
      if (kernels::kHaveAvx2) return kernels::ConvertAvx2(in, out, words, factors);
      break;
    case KernelPath::kSse2:
      if (kernels::kHaveSse2) return kernels::ConvertSse2(in, out, words, factors);
      break;
    case KernelPath::kScalar:
      break;
  }
  kernels::ConvertScalar(in, out, words, factors, 0);
}

void ConvertWords(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                  const FactorPattern& factors) {
  ConvertWordsWith(BestKernelPath(), in, out, words, factors);
}

}  // namespace varlo::convert
