// 4-wide (SSE2) and 8-wide (AVX2) conversion over the interleaved words. Per lane: shift
// left 8 and arithmetic right 8 to sign-extend the 24 bits, convert to float (exact for 24
// bits), pick pos or neg by the sign test with a bit mask, multiply once. Every step is the
// IEEE operation the scalar routine performs, so the results are identical bit for bit.
#include "convert/kernels.hpp"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace varlo::convert::kernels {

#if defined(__SSE2__)
void ConvertSse2(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                 const FactorPattern& factors) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  std::size_t k = 0;  // pattern position of word i
  for (; i + 4 <= words; i += 4) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * i));
    const __m128i v = _mm_srai_epi32(_mm_slli_epi32(word, 8), 8);
    const __m128 positive = _mm_castsi128_ps(_mm_cmpgt_epi32(v, zero));
    const __m128 factor = _mm_or_ps(_mm_and_ps(positive, _mm_load_ps(&factors.pos[k])),
                                    _mm_andnot_ps(positive, _mm_load_ps(&factors.neg[k])));
    _mm_storeu_ps(reinterpret_cast<float*>(out + 4 * i), _mm_mul_ps(_mm_cvtepi32_ps(v), factor));
    k += 4;
    if (k == factors.period) k = 0;
  }
  ConvertScalar(in, out, words, factors, i);
}
#else
void ConvertSse2(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                 const FactorPattern& factors) {
  ConvertScalar(in, out, words, factors, 0);
}
#endif

#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("avx2"))) void ConvertAvx2(const std::uint8_t* in, std::uint8_t* out,
                                                 std::size_t words, const FactorPattern& factors) {
  const __m256i zero = _mm256_setzero_si256();
  std::size_t i = 0;
  std::size_t k = 0;
  for (; i + 8 <= words; i += 8) {
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
    const __m256i v = _mm256_srai_epi32(_mm256_slli_epi32(word, 8), 8);
    const __m256 positive = _mm256_castsi256_ps(_mm256_cmpgt_epi32(v, zero));
    const __m256 factor = _mm256_blendv_ps(_mm256_load_ps(&factors.neg[k]),
                                           _mm256_load_ps(&factors.pos[k]), positive);
    _mm256_storeu_ps(reinterpret_cast<float*>(out + 4 * i),
                     _mm256_mul_ps(_mm256_cvtepi32_ps(v), factor));
    k += 8;
    if (k == factors.period) k = 0;
  }
  ConvertScalar(in, out, words, factors, i);
}
#else
void ConvertAvx2(const std::uint8_t* in, std::uint8_t* out, std::size_t words,
                 const FactorPattern& factors) {
  ConvertScalar(in, out, words, factors, 0);
}
#endif

}  // namespace varlo::convert::kernels
