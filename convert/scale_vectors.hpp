// The vector forms of ScaleSample, one for each width, shared by the conversion loops and by
// the loops that fold scaled words without storing them (the plot's envelope): one rule for
// every place a word becomes a value. Per lane: shift left 8 and arithmetic right 8 to
// sign-extend the 24 bits, convert to float (exact for 24 bits), pick pos or neg by the sign
// test, multiply once. Every step is the IEEE operation the scalar routine performs, so the
// results are identical bit for bit; the pick only chooses which factor's bits are taken.
//
// A prescaled pattern drops the arithmetic shift: the word shifted left by 8 converts to
// 256 v exactly and meets the factor divided by 256, whose product rounds the same real
// number as v times the factor (see FactorPattern). LeadFactors and OtherFactors say which
// of a pattern's lists each form takes.
#pragma once

#include "convert/sample_scale.hpp"

#if defined(__i386__) || defined(__x86_64__)
// g++ 12 takes the deliberately undefined source of the 512-bit intrinsics for an
// uninitialised variable (its own header's `__Y = __Y`); the warning is about that header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

namespace varlo::convert::kernels {

// The factors of the lanes whose pick is clear, and of those whose pick is set.
inline const float* LeadFactors(const FactorPattern& factors) {
  return factors.prescaled ? factors.pos_by_256.data() : factors.neg.data();
}
inline const float* OtherFactors(const FactorPattern& factors) {
  return factors.prescaled ? factors.neg_by_256.data() : factors.pos.data();
}

#if defined(__SSE2__)
// `lead` is the factor for lanes whose mask is clear and `flip` is lead XOR the other
// factor, so the pick costs an AND and an XOR. The mask is "v > 0" on exact patterns and
// "the shifted word is negative" on prescaled ones.
template <bool kPrescaled>
inline __m128 Sse2Scale(__m128i word, __m128 lead, __m128 flip) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (kPrescaled) {
    const __m128i shifted = _mm_slli_epi32(word, 8);
    const __m128 negative = _mm_castsi128_ps(_mm_cmplt_epi32(shifted, zero));
    return _mm_mul_ps(_mm_cvtepi32_ps(shifted), _mm_xor_ps(lead, _mm_and_ps(negative, flip)));
  } else {
    const __m128i v = _mm_srai_epi32(_mm_slli_epi32(word, 8), 8);
    const __m128 positive = _mm_castsi128_ps(_mm_cmpgt_epi32(v, zero));
    return _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_xor_ps(lead, _mm_and_ps(positive, flip)));
  }
}
#endif

#if defined(__i386__) || defined(__x86_64__)
// blendv takes `other` where the mask's sign bit is set. On prescaled patterns the shifted
// word is its own mask: negative words take neg, zero and positive words take pos.
template <bool kPrescaled>
__attribute__((target("avx2"), always_inline)) inline __m256 Avx2Scale(__m256i word, __m256 lead,
                                                                       __m256 other) {
  if constexpr (kPrescaled) {
    const __m256i shifted = _mm256_slli_epi32(word, 8);
    return _mm256_mul_ps(_mm256_cvtepi32_ps(shifted),
                         _mm256_blendv_ps(lead, other, _mm256_castsi256_ps(shifted)));
  } else {
    const __m256i v = _mm256_srai_epi32(_mm256_slli_epi32(word, 8), 8);
    const __m256 positive = _mm256_castsi256_ps(_mm256_cmpgt_epi32(v, _mm256_setzero_si256()));
    return _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_blendv_ps(lead, other, positive));
  }
}
#endif

// 64-bit builds only, as the 16-wide loops.
#if defined(__x86_64__)
// The pick as a mask register: set lanes take `other`. On prescaled patterns the mask is
// the shifted word's sign, as blendv reads it on the 8-wide path.
template <bool kPrescaled>
__attribute__((target("avx512f"), always_inline)) inline __m512 Avx512Scale(__m512i word,
                                                                            __m512 lead,
                                                                            __m512 other) {
  if constexpr (kPrescaled) {
    const __m512i shifted = _mm512_slli_epi32(word, 8);
    const __mmask16 negative = _mm512_cmplt_epi32_mask(shifted, _mm512_setzero_si512());
    return _mm512_mul_ps(_mm512_cvtepi32_ps(shifted), _mm512_mask_blend_ps(negative, lead, other));
  } else {
    const __m512i v = _mm512_srai_epi32(_mm512_slli_epi32(word, 8), 8);
    const __mmask16 positive = _mm512_cmpgt_epi32_mask(v, _mm512_setzero_si512());
    return _mm512_mul_ps(_mm512_cvtepi32_ps(v), _mm512_mask_blend_ps(positive, lead, other));
  }
}

inline constexpr std::size_t kAvx512Width = 16;

// The pattern position 16 words on from `k`; a period of 8 words is passed twice.
inline std::size_t NextVectorStart(std::size_t k, std::size_t period) {
  k += kAvx512Width;
  while (k >= period) k -= period;
  return k;
}

// The factors of the 16 words from pattern position `first`, below the period: the lists
// run on past it (FactorPattern::kRunOn), so a vector that wraps around the period's end
// is one load.
__attribute__((target("avx512f"), always_inline)) inline __m512 Avx512Factors(const float* factors,
                                                                              std::size_t first) {
  return _mm512_loadu_ps(factors + first);
}
#endif

}  // namespace varlo::convert::kernels
