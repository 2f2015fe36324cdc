// 4-wide (SSE2), 8-wide (AVX2) and 16-wide (AVX-512) conversion over the interleaved words,
// each vector scaled by its width's form of ScaleSample (scale_vectors.hpp).
//
// Speed comes from the period: the factors of one period of lcm(nch, width) words are loaded
// into registers once per call, and the loop body is unrolled over that period, so no lane
// position is counted at run time and the loop is bound by memory, not by bookkeeping.
#include "convert/kernels.hpp"
#include "convert/scale_vectors.hpp"

#include <algorithm>
#include <cstdint>

#if defined(__x86_64__) && !defined(_WIN32)
#include <unistd.h>
#endif

namespace varlo::convert::kernels {
namespace {

// Repeats a short period so that each loop trip runs at least eight vectors. The core
// issues six operations a cycle and a vector takes six (load, shift, pick, convert,
// multiply, store), so every loop instruction saved is throughput gained.
constexpr std::size_t Repeats(std::size_t vectors_per_period) {
  return vectors_per_period >= 8 ? 1 : (8 + vectors_per_period - 1) / vectors_per_period;
}

// Whether the vector paths can walk this pattern in whole vectors of `width` words.
bool VectorPattern(const FactorPattern& factors, std::size_t width) {
  return factors.period != 0 && factors.period <= FactorPattern::kMaxPeriod &&
         factors.period % width == 0;
}

}  // namespace

#if defined(__SSE2__)
namespace {

constexpr std::size_t kSse2Width = 4;

// Converts `vectors` whole vectors from the start of in/out, the pattern taken from
// position 0, with V vectors per period.
template <bool kPrescaled, std::size_t V>
void Sse2Periods(const std::uint8_t* in, std::uint8_t* out, std::size_t vectors,
                 const float* lead_factors, const float* other_factors) {
  constexpr std::size_t kStep = V * Repeats(V);
  __m128 lead[V];
  __m128 flip[V];
  for (std::size_t j = 0; j < V; ++j) {
    lead[j] = _mm_load_ps(lead_factors + kSse2Width * j);
    flip[j] = _mm_xor_ps(lead[j], _mm_load_ps(other_factors + kSse2Width * j));
  }
  // One byte offset serves both buffers, so a trip costs one add and one compare.
  constexpr std::size_t kStepBytes = 16 * kStep;
  const std::size_t whole_bytes = vectors / kStep * kStepBytes;
  for (std::size_t offset = 0; offset < whole_bytes; offset += kStepBytes) {
#pragma GCC unroll 32
    for (std::size_t j = 0; j < kStep; ++j) {
      const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + offset + 16 * j));
      _mm_storeu_ps(reinterpret_cast<float*>(out + offset + 16 * j),
                    Sse2Scale<kPrescaled>(word, lead[j % V], flip[j % V]));
    }
  }
  std::size_t n = whole_bytes / 16;
  for (std::size_t j = 0; n < vectors; ++n, j = j + 1 == V ? 0 : j + 1) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * n));
    _mm_storeu_ps(reinterpret_cast<float*>(out + 16 * n),
                  Sse2Scale<kPrescaled>(word, lead[j], flip[j]));
  }
}

// Any period that is a whole number of vectors, counted at run time.
template <bool kPrescaled>
void Sse2AnyPeriod(const std::uint8_t* in, std::uint8_t* out, std::size_t vectors,
                   std::size_t period, const float* lead_factors, const float* other_factors) {
  std::size_t k = 0;
  for (std::size_t n = 0; n < vectors; ++n) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * n));
    const __m128 lead = _mm_load_ps(lead_factors + k);
    const __m128 flip = _mm_xor_ps(lead, _mm_load_ps(other_factors + k));
    _mm_storeu_ps(reinterpret_cast<float*>(out + 16 * n), Sse2Scale<kPrescaled>(word, lead, flip));
    k += kSse2Width;
    if (k == period) k = 0;
  }
}

template <bool kPrescaled>
void Sse2Dispatch(const std::uint8_t* in, std::uint8_t* out, std::size_t vectors,
                  std::size_t period, const float* lead, const float* other) {
  // lcm(nch, 8) / 4 for nch 1..16.
  switch (period / kSse2Width) {
    case 2:
      return Sse2Periods<kPrescaled, 2>(in, out, vectors, lead, other);
    case 4:
      return Sse2Periods<kPrescaled, 4>(in, out, vectors, lead, other);
    case 6:
      return Sse2Periods<kPrescaled, 6>(in, out, vectors, lead, other);
    case 10:
      return Sse2Periods<kPrescaled, 10>(in, out, vectors, lead, other);
    case 14:
      return Sse2Periods<kPrescaled, 14>(in, out, vectors, lead, other);
    case 18:
      return Sse2Periods<kPrescaled, 18>(in, out, vectors, lead, other);
    case 22:
      return Sse2Periods<kPrescaled, 22>(in, out, vectors, lead, other);
    case 26:
      return Sse2Periods<kPrescaled, 26>(in, out, vectors, lead, other);
    case 30:
      return Sse2Periods<kPrescaled, 30>(in, out, vectors, lead, other);
    default:
      return Sse2AnyPeriod<kPrescaled>(in, out, vectors, period, lead, other);
  }
}

}  // namespace

void ConvertSse2(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                 const FactorPattern& factors) {
  std::size_t done = 0;
  if (VectorPattern(factors, kSse2Width)) {
    const std::size_t vectors = words / kSse2Width;
    const auto dispatch = factors.prescaled ? Sse2Dispatch<true> : Sse2Dispatch<false>;
    dispatch(in, out, vectors, factors.period, LeadFactors(factors), OtherFactors(factors));
    done = vectors * kSse2Width;
  }
  ConvertScalar(in, out, words, factors, done);
}
#else
void ConvertSse2(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                 const FactorPattern& factors) {
  ConvertScalar(in, out, words, factors, 0);
}
#endif

#if defined(__i386__) || defined(__x86_64__)
namespace {

constexpr std::size_t kAvx2Width = 8;

template <bool kPrescaled, std::size_t V>
__attribute__((target("avx2"))) void Avx2Periods(const std::uint8_t* in, std::uint8_t* out,
                                                 std::size_t vectors, const float* lead_factors,
                                                 const float* other_factors) {
  constexpr std::size_t kStep = V * Repeats(V);
  __m256 lead[V];
  __m256 other[V];
  for (std::size_t j = 0; j < V; ++j) {
    lead[j] = _mm256_load_ps(lead_factors + kAvx2Width * j);
    other[j] = _mm256_load_ps(other_factors + kAvx2Width * j);
  }
  constexpr std::size_t kStepBytes = 32 * kStep;
  const std::size_t whole_bytes = vectors / kStep * kStepBytes;
  for (std::size_t offset = 0; offset < whole_bytes; offset += kStepBytes) {
#pragma GCC unroll 32
    for (std::size_t j = 0; j < kStep; ++j) {
      const __m256i word =
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + offset + 32 * j));
      _mm256_storeu_ps(reinterpret_cast<float*>(out + offset + 32 * j),
                       Avx2Scale<kPrescaled>(word, lead[j % V], other[j % V]));
    }
  }
  std::size_t n = whole_bytes / 32;
  for (std::size_t j = 0; n < vectors; ++n, j = j + 1 == V ? 0 : j + 1) {
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * n));
    _mm256_storeu_ps(reinterpret_cast<float*>(out + 32 * n),
                     Avx2Scale<kPrescaled>(word, lead[j], other[j]));
  }
}

template <bool kPrescaled>
__attribute__((target("avx2"))) void Avx2AnyPeriod(const std::uint8_t* in, std::uint8_t* out,
                                                   std::size_t vectors, std::size_t period,
                                                   const float* lead_factors,
                                                   const float* other_factors) {
  std::size_t k = 0;
  for (std::size_t n = 0; n < vectors; ++n) {
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * n));
    _mm256_storeu_ps(reinterpret_cast<float*>(out + 32 * n),
                     Avx2Scale<kPrescaled>(word, _mm256_load_ps(lead_factors + k),
                                           _mm256_load_ps(other_factors + k)));
    k += kAvx2Width;
    if (k == period) k = 0;
  }
}

template <bool kPrescaled>
__attribute__((target("avx2"))) void Avx2Dispatch(const std::uint8_t* in, std::uint8_t* out,
                                                  std::size_t vectors, std::size_t period,
                                                  const float* lead, const float* other) {
  // lcm(nch, 8) / 8 for nch 1..16.
  switch (period / kAvx2Width) {
    case 1:
      return Avx2Periods<kPrescaled, 1>(in, out, vectors, lead, other);
    case 2:
      return Avx2Periods<kPrescaled, 2>(in, out, vectors, lead, other);
    case 3:
      return Avx2Periods<kPrescaled, 3>(in, out, vectors, lead, other);
    case 5:
      return Avx2Periods<kPrescaled, 5>(in, out, vectors, lead, other);
    case 7:
      return Avx2Periods<kPrescaled, 7>(in, out, vectors, lead, other);
    case 9:
      return Avx2Periods<kPrescaled, 9>(in, out, vectors, lead, other);
    case 11:
      return Avx2Periods<kPrescaled, 11>(in, out, vectors, lead, other);
    case 13:
      return Avx2Periods<kPrescaled, 13>(in, out, vectors, lead, other);
    case 15:
      return Avx2Periods<kPrescaled, 15>(in, out, vectors, lead, other);
    default:
      return Avx2AnyPeriod<kPrescaled>(in, out, vectors, period, lead, other);
  }
}

}  // namespace

void ConvertAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                 const FactorPattern& factors) {
  std::size_t done = 0;
  if (VectorPattern(factors, kAvx2Width)) {
    const std::size_t vectors = words / kAvx2Width;
    const auto dispatch = factors.prescaled ? Avx2Dispatch<true> : Avx2Dispatch<false>;
    dispatch(in, out, vectors, factors.period, LeadFactors(factors), OtherFactors(factors));
    done = vectors * kAvx2Width;
  }
  ConvertScalar(in, out, words, factors, done);
}
#else
void ConvertAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                 const FactorPattern& factors) {
  ConvertScalar(in, out, words, factors, 0);
}
#endif

#if defined(__x86_64__)
namespace {

// V vectors make lcm(nch, 16) words, one period or two; the first word is at pattern
// position `first`.
template <bool kPrescaled, std::size_t V>
__attribute__((target("avx512f"))) void Avx512Periods(const std::uint8_t* in, std::uint8_t* out,
                                                      std::size_t vectors, std::size_t period,
                                                      std::size_t first, const float* lead_factors,
                                                      const float* other_factors) {
  constexpr std::size_t kStep = V * Repeats(V);
  __m512 lead[V];
  __m512 other[V];
  for (std::size_t j = 0, k = first; j < V; ++j) {
    lead[j] = Avx512Factors(lead_factors, k);
    other[j] = Avx512Factors(other_factors, k);
    k = NextVectorStart(k, period);
  }
  constexpr std::size_t kStepBytes = 64 * kStep;
  const std::size_t whole_bytes = vectors / kStep * kStepBytes;
  for (std::size_t offset = 0; offset < whole_bytes; offset += kStepBytes) {
#pragma GCC unroll 32
    for (std::size_t j = 0; j < kStep; ++j) {
      const __m512i word = _mm512_loadu_si512(in + offset + 64 * j);
      _mm512_storeu_ps(out + offset + 64 * j,
                       Avx512Scale<kPrescaled>(word, lead[j % V], other[j % V]));
    }
  }
  std::size_t n = whole_bytes / 64;
  for (std::size_t j = 0; n < vectors; ++n, j = j + 1 == V ? 0 : j + 1) {
    const __m512i word = _mm512_loadu_si512(in + 64 * n);
    _mm512_storeu_ps(out + 64 * n, Avx512Scale<kPrescaled>(word, lead[j], other[j]));
  }
}

template <bool kPrescaled>
__attribute__((target("avx512f"))) void Avx512AnyPeriod(const std::uint8_t* in, std::uint8_t* out,
                                                        std::size_t vectors, std::size_t period,
                                                        std::size_t first,
                                                        const float* lead_factors,
                                                        const float* other_factors) {
  std::size_t k = first;
  for (std::size_t n = 0; n < vectors; ++n) {
    const __m512i word = _mm512_loadu_si512(in + 64 * n);
    _mm512_storeu_ps(out + 64 * n, Avx512Scale<kPrescaled>(word, Avx512Factors(lead_factors, k),
                                                           Avx512Factors(other_factors, k)));
    k = NextVectorStart(k, period);
  }
}

template <bool kPrescaled>
__attribute__((target("avx512f"))) void Avx512Dispatch(const std::uint8_t* in, std::uint8_t* out,
                                                       std::size_t vectors, std::size_t period,
                                                       std::size_t first, const float* lead,
                                                       const float* other) {
  // lcm(nch, 16) / 16 for nch 1..16: lcm(period, 16) is the period itself or twice it.
  switch (period % kAvx512Width == 0 ? period / kAvx512Width : 2 * period / kAvx512Width) {
    case 1:
      return Avx512Periods<kPrescaled, 1>(in, out, vectors, period, first, lead, other);
    case 3:
      return Avx512Periods<kPrescaled, 3>(in, out, vectors, period, first, lead, other);
    case 5:
      return Avx512Periods<kPrescaled, 5>(in, out, vectors, period, first, lead, other);
    case 7:
      return Avx512Periods<kPrescaled, 7>(in, out, vectors, period, first, lead, other);
    case 9:
      return Avx512Periods<kPrescaled, 9>(in, out, vectors, period, first, lead, other);
    case 11:
      return Avx512Periods<kPrescaled, 11>(in, out, vectors, period, first, lead, other);
    case 13:
      return Avx512Periods<kPrescaled, 13>(in, out, vectors, period, first, lead, other);
    case 15:
      return Avx512Periods<kPrescaled, 15>(in, out, vectors, period, first, lead, other);
    default:
      return Avx512AnyPeriod<kPrescaled>(in, out, vectors, period, first, lead, other);
  }
}

// Words before `in` reaches a 64-byte boundary. A 16-wide load that straddles two cache
// lines costs two: with the input walked to a line's start, a conversion between buffers
// that sit differently on their lines ran at 0.89 of memcpy from the second-level cache,
// against 0.81 when the output was walked to a line instead. In place, both are. Input
// whose words are not even 4-byte aligned is left as it is.
std::size_t WordsToLineStart(const std::uint8_t* in) {
  const auto misalignment = reinterpret_cast<std::uintptr_t>(in) % 64;
  return misalignment % 4 != 0 ? 0 : (64 - misalignment) % 64 / 4;
}

// Fewer than 16 words from pattern position `first`, as one vector whose other lanes are
// neither read nor written: the words before the first cache line and after the last whole
// vector cost a vector, not a word at a time.
template <bool kPrescaled>
__attribute__((target("avx512f"))) void Avx512Part(const std::uint8_t* in, std::uint8_t* out,
                                                   std::size_t words, std::size_t first,
                                                   const float* lead, const float* other) {
  const auto lanes = static_cast<__mmask16>((1u << words) - 1);
  const __m512i word = _mm512_maskz_loadu_epi32(lanes, in);
  _mm512_mask_storeu_ps(
      out, lanes,
      Avx512Scale<kPrescaled>(word, Avx512Factors(lead, first), Avx512Factors(other, first)));
}

template <bool kPrescaled>
__attribute__((target("avx512f"))) void Avx512Words(const std::uint8_t* in, std::uint8_t* out,
                                                    std::size_t words,
                                                    const FactorPattern& factors) {
  const float* lead = LeadFactors(factors);
  const float* other = OtherFactors(factors);
  const std::size_t head = std::min(words, WordsToLineStart(in));
  if (head > 0) Avx512Part<kPrescaled>(in, out, head, 0, lead, other);
  const std::size_t vectors = (words - head) / kAvx512Width;
  Avx512Dispatch<kPrescaled>(in + 4 * head, out + 4 * head, vectors, factors.period,
                             head % factors.period, lead, other);
  const std::size_t done = head + vectors * kAvx512Width;
  if (done < words) {
    Avx512Part<kPrescaled>(in + 4 * done, out + 4 * done, words - done, done % factors.period, lead,
                           other);
  }
}

// The first-level data cache's size as the system reports it; 32 KiB where it does not.
std::size_t FirstLevelCacheBytes() {
#if defined(_SC_LEVEL1_DCACHE_SIZE)
  const long bytes = ::sysconf(_SC_LEVEL1_DCACHE_SIZE);
  if (bytes > 0) return static_cast<std::size_t>(bytes);
#endif
  return std::size_t{32} << 10;
}

}  // namespace

void ConvertAvx512(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                   const FactorPattern& factors) {
  // Between two buffers larger than the first-level cache holds together, the 16-wide
  // stores, each into a line the core has yet to fetch, fell behind the 8-wide loop's in
  // every sustained run on the first AVX-512 machine (0.69-0.76 of memcpy for a 16-channel
  // piece against 0.84-0.89); in place, where each line is already there, and between
  // buffers that stay in that cache, the 16-wide loop is the faster by 30 to 40 %. Both
  // give the same bits.
  static const std::size_t cache_bytes = FirstLevelCacheBytes();
  if (in != out && 2 * 4 * words > cache_bytes) return ConvertAvx2(in, out, words, factors);
  // Any period of whole 8-word halves: two halves make a vector, wrapping where needed.
  if (!VectorPattern(factors, kAvx2Width)) return ConvertScalar(in, out, words, factors, 0);
  if (factors.prescaled) return Avx512Words<true>(in, out, words, factors);
  Avx512Words<false>(in, out, words, factors);
}
#else
void ConvertAvx512(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                   const FactorPattern& factors) {
  ConvertScalar(in, out, words, factors, 0);
}
#endif

}  // namespace varlo::convert::kernels
