#include "lib/envelope.hpp"

#include "bytes/le_bytes.hpp"
#include "convert/scale_vectors.hpp"
#include "lib/thread_group.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <numeric>
#include <thread>
#include <vector>

namespace varlo::lib {
namespace {

__extension__ typedef __int128 Wide;  // products of times and column counts exceed 64 bits

// About 256 KiB of samples a read, one of the reader's chunks: it is folded while it is
// still in the cache.
constexpr std::size_t kBufferValues = std::size_t{1} << 16;
// From about 4 MiB of samples on, a file is read by a few readers at once.
constexpr std::uint64_t kParallelValues = std::uint64_t{1} << 20;
constexpr unsigned kMostFoldThreads = 4;

Wide FloorDiv(Wide num, Wide den) {
  const Wide q = num / den;
  return (num % den != 0 && num < 0) ? q - 1 : q;
}

Wide CeilDiv(Wide num, Wide den) {
  return -FloorDiv(-num, den);
}

std::int64_t Clamp64(Wide value) {
  constexpr Wide kLow = std::numeric_limits<std::int64_t>::min() / 2;
  constexpr Wide kHigh = std::numeric_limits<std::int64_t>::max() / 2;
  return static_cast<std::int64_t>(std::clamp(value, kLow, kHigh));
}

inline float Lower(float value, float low) {
  return value < low ? value : low;  // a NaN value leaves low as it was
}
inline float Higher(float value, float high) {
  return value > high ? value : high;
}

template <std::size_t K>
void FoldScalar(const float* values, std::size_t frames, float* low, float* high) {
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t j = 0; j < K; ++j) {
      low[j] = Lower(values[f * K + j], low[j]);
      high[j] = Higher(values[f * K + j], high[j]);
    }
  }
}

// Words are scaled by the reader's own rule, ScaleSample, and folded as the values it gives.
template <std::size_t K>
void FoldWordsScalar(const std::uint8_t* words, std::size_t frames,
                     const convert::FactorPattern& factors, float* low, float* high) {
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t j = 0; j < K; ++j) {
      const auto word = load_i32_le(words + 4 * (f * K + j));
      const float value = convert::ScaleSample(word, factors.pos[j], factors.neg[j]);
      low[j] = Lower(value, low[j]);
      high[j] = Higher(value, high[j]);
    }
  }
}

// The vector paths fold K channels through rows of whole frames that fill whole vectors of
// W lanes, each lane keeping the lowest and highest of its channel, and fold the lanes into
// their channels at the end; the frames after the last whole row go one value at a time.
// min and max keep their second operand when the first is a NaN, as Lower does. The paths
// differ only in how W lanes are loaded: as floats, or as words scaled on the way.
//
// Each minimum waits for the one before it, so rows are taken side by side, each into lanes
// of its own, until at least four vectors' minimums run at once; where a row is a single
// vector, a loop of one chain would be bound by the latency of min, not by memory.
template <std::size_t K, std::size_t W>
struct Rows {
  static constexpr std::size_t kValues = std::lcm(K, W);
  static constexpr std::size_t kFrames = kValues / K;
  static constexpr std::size_t kVectors = kValues / W;
  static constexpr std::size_t kSideBySide = kVectors >= 4 ? 1 : (4 + kVectors - 1) / kVectors;
  static constexpr std::size_t kChains = kSideBySide * kVectors;
};

template <std::size_t K, std::size_t W>
void FoldLanes(const float* lanes_lo, const float* lanes_hi, float* low, float* high) {
  for (std::size_t i = 0; i < Rows<K, W>::kValues; ++i) {
    low[i % K] = Lower(lanes_lo[i], low[i % K]);
    high[i % K] = Higher(lanes_hi[i], high[i % K]);
  }
}

template <std::size_t K, bool kWords>
void FoldTail(const std::uint8_t* in, std::size_t frames, const convert::FactorPattern* factors,
              float* low, float* high) {
  if constexpr (kWords) {
    FoldWordsScalar<K>(in, frames, *factors, low, high);
  } else {
    FoldScalar<K>(reinterpret_cast<const float*>(in), frames, low, high);
  }
}

#if defined(__SSE2__)
template <bool kWords, bool kPrescaled>
inline __m128 Values128(const std::uint8_t* at, __m128 lead, __m128 flip) {
  if constexpr (kWords) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return convert::kernels::Sse2Scale<kPrescaled>(word, lead, flip);
  } else {
    return _mm_loadu_ps(reinterpret_cast<const float*>(at));
  }
}

template <std::size_t K, bool kWords, bool kPrescaled = false>
void FoldVectors128(const std::uint8_t* in, std::size_t frames,
                    const convert::FactorPattern* factors, float* low, float* high) {
  using R = Rows<K, 4>;
  __m128 lo[R::kChains], hi[R::kChains], lead[R::kVectors], flip[R::kVectors];
  for (std::size_t i = 0; i < R::kChains; ++i) {
    lo[i] = _mm_set1_ps(std::numeric_limits<float>::infinity());
    hi[i] = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  }
  for (std::size_t v = 0; v < R::kVectors; ++v) {
    lead[v] = flip[v] = _mm_setzero_ps();
    if constexpr (kWords) {
      // The pattern's period is a whole number of 4-lane vectors and of frames.
      const std::size_t at = 4 * v % factors->period;
      lead[v] = _mm_load_ps(convert::kernels::LeadFactors(*factors) + at);
      flip[v] = _mm_xor_ps(lead[v], _mm_load_ps(convert::kernels::OtherFactors(*factors) + at));
    }
  }
  std::size_t f = 0;
  for (; f + R::kSideBySide * R::kFrames <= frames; f += R::kSideBySide * R::kFrames) {
    for (std::size_t i = 0; i < R::kChains; ++i) {
      const __m128 x = Values128<kWords, kPrescaled>(in + 4 * f * K + 16 * i, lead[i % R::kVectors],
                                                     flip[i % R::kVectors]);
      lo[i] = _mm_min_ps(x, lo[i]);
      hi[i] = _mm_max_ps(x, hi[i]);
    }
  }
  for (; f + R::kFrames <= frames; f += R::kFrames) {
    for (std::size_t v = 0; v < R::kVectors; ++v) {
      const __m128 x = Values128<kWords, kPrescaled>(in + 4 * f * K + 16 * v, lead[v], flip[v]);
      lo[v] = _mm_min_ps(x, lo[v]);
      hi[v] = _mm_max_ps(x, hi[v]);
    }
  }
  for (std::size_t i = R::kVectors; i < R::kChains; ++i) {
    lo[i % R::kVectors] = _mm_min_ps(lo[i], lo[i % R::kVectors]);
    hi[i % R::kVectors] = _mm_max_ps(hi[i], hi[i % R::kVectors]);
  }
  alignas(16) std::array<float, R::kValues> lanes_lo, lanes_hi;
  for (std::size_t v = 0; v < R::kVectors; ++v) {
    _mm_store_ps(lanes_lo.data() + 4 * v, lo[v]);
    _mm_store_ps(lanes_hi.data() + 4 * v, hi[v]);
  }
  FoldLanes<K, 4>(lanes_lo.data(), lanes_hi.data(), low, high);
  FoldTail<K, kWords>(in + 4 * f * K, frames - f, factors, low, high);
}

// The same eight lanes at a time, where the processor has AVX2.
template <bool kWords, bool kPrescaled>
__attribute__((target("avx2"), always_inline)) inline __m256 Values256(const std::uint8_t* at,
                                                                       __m256 lead, __m256 other) {
  if constexpr (kWords) {
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    return convert::kernels::Avx2Scale<kPrescaled>(word, lead, other);
  } else {
    return _mm256_loadu_ps(reinterpret_cast<const float*>(at));
  }
}

template <std::size_t K, bool kWords, bool kPrescaled = false>
__attribute__((target("avx2"))) void FoldVectors256(const std::uint8_t* in, std::size_t frames,
                                                    const convert::FactorPattern* factors,
                                                    float* low, float* high) {
  using R = Rows<K, 8>;
  __m256 lo[R::kChains], hi[R::kChains], lead[R::kVectors], other[R::kVectors];
  for (std::size_t i = 0; i < R::kChains; ++i) {
    lo[i] = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    hi[i] = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
  }
  for (std::size_t v = 0; v < R::kVectors; ++v) {
    lead[v] = other[v] = _mm256_setzero_ps();
    if constexpr (kWords) {
      const std::size_t at = 8 * v % factors->period;
      lead[v] = _mm256_load_ps(convert::kernels::LeadFactors(*factors) + at);
      other[v] = _mm256_load_ps(convert::kernels::OtherFactors(*factors) + at);
    }
  }
  std::size_t f = 0;
  for (; f + R::kSideBySide * R::kFrames <= frames; f += R::kSideBySide * R::kFrames) {
    for (std::size_t i = 0; i < R::kChains; ++i) {
      const __m256 x = Values256<kWords, kPrescaled>(in + 4 * f * K + 32 * i, lead[i % R::kVectors],
                                                     other[i % R::kVectors]);
      lo[i] = _mm256_min_ps(x, lo[i]);
      hi[i] = _mm256_max_ps(x, hi[i]);
    }
  }
  for (; f + R::kFrames <= frames; f += R::kFrames) {
    for (std::size_t v = 0; v < R::kVectors; ++v) {
      const __m256 x = Values256<kWords, kPrescaled>(in + 4 * f * K + 32 * v, lead[v], other[v]);
      lo[v] = _mm256_min_ps(x, lo[v]);
      hi[v] = _mm256_max_ps(x, hi[v]);
    }
  }
  for (std::size_t i = R::kVectors; i < R::kChains; ++i) {
    lo[i % R::kVectors] = _mm256_min_ps(lo[i], lo[i % R::kVectors]);
    hi[i % R::kVectors] = _mm256_max_ps(hi[i], hi[i % R::kVectors]);
  }
  alignas(32) std::array<float, R::kValues> lanes_lo, lanes_hi;
  for (std::size_t v = 0; v < R::kVectors; ++v) {
    _mm256_store_ps(lanes_lo.data() + 8 * v, lo[v]);
    _mm256_store_ps(lanes_hi.data() + 8 * v, hi[v]);
  }
  FoldLanes<K, 8>(lanes_lo.data(), lanes_hi.data(), low, high);
  FoldTail<K, kWords>(in + 4 * f * K, frames - f, factors, low, high);
}

const bool kHaveAvx2 = __builtin_cpu_supports("avx2");
#endif

#if defined(__x86_64__)
// Sixteen lanes at a time, where the processor has AVX-512. A row of lcm(K, 16) words holds
// one period of the pattern or two, so a vector's factors may wrap around its end.
template <bool kWords, bool kPrescaled>
__attribute__((target("avx512f"), always_inline)) inline __m512 Values512(const std::uint8_t* at,
                                                                          __m512 lead,
                                                                          __m512 other) {
  if constexpr (kWords) {
    return convert::kernels::Avx512Scale<kPrescaled>(_mm512_loadu_si512(at), lead, other);
  } else {
    return _mm512_loadu_ps(at);
  }
}

template <std::size_t K, bool kWords, bool kPrescaled = false>
__attribute__((target("avx512f"))) void FoldVectors512(const std::uint8_t* in, std::size_t frames,
                                                       const convert::FactorPattern* factors,
                                                       float* low, float* high) {
  using R = Rows<K, 16>;
  __m512 lo[R::kChains], hi[R::kChains], lead[R::kVectors], other[R::kVectors];
  for (std::size_t i = 0; i < R::kChains; ++i) {
    lo[i] = _mm512_set1_ps(std::numeric_limits<float>::infinity());
    hi[i] = _mm512_set1_ps(-std::numeric_limits<float>::infinity());
  }
  for (std::size_t v = 0, at = 0; v < R::kVectors; ++v) {
    lead[v] = other[v] = _mm512_setzero_ps();
    if constexpr (kWords) {
      lead[v] = convert::kernels::Avx512Factors(convert::kernels::LeadFactors(*factors), at);
      other[v] = convert::kernels::Avx512Factors(convert::kernels::OtherFactors(*factors), at);
      at = convert::kernels::NextVectorStart(at, factors->period);
    }
  }
  std::size_t f = 0;
  for (; f + R::kSideBySide * R::kFrames <= frames; f += R::kSideBySide * R::kFrames) {
    for (std::size_t i = 0; i < R::kChains; ++i) {
      const __m512 x = Values512<kWords, kPrescaled>(in + 4 * f * K + 64 * i, lead[i % R::kVectors],
                                                     other[i % R::kVectors]);
      lo[i] = _mm512_min_ps(x, lo[i]);
      hi[i] = _mm512_max_ps(x, hi[i]);
    }
  }
  for (; f + R::kFrames <= frames; f += R::kFrames) {
    for (std::size_t v = 0; v < R::kVectors; ++v) {
      const __m512 x = Values512<kWords, kPrescaled>(in + 4 * f * K + 64 * v, lead[v], other[v]);
      lo[v] = _mm512_min_ps(x, lo[v]);
      hi[v] = _mm512_max_ps(x, hi[v]);
    }
  }
  for (std::size_t i = R::kVectors; i < R::kChains; ++i) {
    lo[i % R::kVectors] = _mm512_min_ps(lo[i], lo[i % R::kVectors]);
    hi[i % R::kVectors] = _mm512_max_ps(hi[i], hi[i % R::kVectors]);
  }
  alignas(64) std::array<float, R::kValues> lanes_lo, lanes_hi;
  for (std::size_t v = 0; v < R::kVectors; ++v) {
    _mm512_store_ps(lanes_lo.data() + 16 * v, lo[v]);
    _mm512_store_ps(lanes_hi.data() + 16 * v, hi[v]);
  }
  FoldLanes<K, 16>(lanes_lo.data(), lanes_hi.data(), low, high);
  FoldTail<K, kWords>(in + 4 * f * K, frames - f, factors, low, high);
}

const bool kHaveAvx512 = __builtin_cpu_supports("avx512f");
#endif

constexpr std::size_t LanesOf(FoldPath path) {
  switch (path) {
    case FoldPath::kScalar:
      return 1;
    case FoldPath::kSse2:
      return 4;
    case FoldPath::kAvx:
      return 8;
    case FoldPath::kAvx512:
      return 16;
  }
  return 1;
}

// Folds values (factors == nullptr) or words scaled by `factors` (made for K channels).
template <std::size_t K>
void FoldOn(FoldPath path, const std::uint8_t* in, std::size_t frames,
            const convert::FactorPattern* factors, float* low, float* high) {
  const bool words = factors != nullptr;
  [[maybe_unused]] const bool prescaled = words && factors->prescaled;
#if defined(__x86_64__)
  if (path == FoldPath::kAvx512) {
    if (!words) return FoldVectors512<K, false>(in, frames, factors, low, high);
    return prescaled ? FoldVectors512<K, true, true>(in, frames, factors, low, high)
                     : FoldVectors512<K, true, false>(in, frames, factors, low, high);
  }
#endif
#if defined(__SSE2__)
  if (path == FoldPath::kAvx) {
    if (!words) return FoldVectors256<K, false>(in, frames, factors, low, high);
    return prescaled ? FoldVectors256<K, true, true>(in, frames, factors, low, high)
                     : FoldVectors256<K, true, false>(in, frames, factors, low, high);
  }
  if (path != FoldPath::kScalar) {
    if (!words) return FoldVectors128<K, false>(in, frames, factors, low, high);
    return prescaled ? FoldVectors128<K, true, true>(in, frames, factors, low, high)
                     : FoldVectors128<K, true, false>(in, frames, factors, low, high);
  }
#endif
  if (words) return FoldWordsScalar<K>(in, frames, *factors, low, high);
  FoldScalar<K>(reinterpret_cast<const float*>(in), frames, low, high);
}

template <std::size_t K>
void FoldWorthVectors(FoldPath path, const std::uint8_t* in, std::size_t frames,
                      const convert::FactorPattern* factors, float* low, float* high) {
  // A column of a few frames is not worth the vectors' set-up and fold: four rows at least.
  const std::size_t least_frames = 4 * std::lcm(K, LanesOf(path)) / K;
  FoldOn<K>(frames >= least_frames ? path : FoldPath::kScalar, in, frames, factors, low, high);
}

using FoldLoop = void (*)(FoldPath, const std::uint8_t*, std::size_t, const convert::FactorPattern*,
                          float*, float*);

template <std::size_t... Ks>
FoldLoop FoldFor(std::index_sequence<Ks...>, std::size_t k, bool any_length) {
  static constexpr std::array<FoldLoop, sizeof...(Ks)> kAnyLength = {&FoldOn<Ks + 1>...};
  static constexpr std::array<FoldLoop, sizeof...(Ks)> kWorthVectors = {
      &FoldWorthVectors<Ks + 1>...};
  return (any_length ? kAnyLength : kWorthVectors)[k - 1];
}

FoldPath BestFoldPath() {
  static const FoldPath best = AvailableFoldPaths().back();
  return best;
}

void FoldOnPath(FoldPath path, bool any_length, const float* values, std::size_t frames,
                std::size_t k, float* low, float* high) {
  if (k >= 1 && k <= age::kMaxChannels) {
    FoldFor(std::make_index_sequence<age::kMaxChannels>(), k, any_length)(
        path, reinterpret_cast<const std::uint8_t*>(values), frames, nullptr, low, high);
    return;
  }
  for (std::size_t i = 0; i < frames * k; ++i) {
    low[i % k] = Lower(values[i], low[i % k]);
    high[i % k] = Higher(values[i], high[i % k]);
  }
}

// Words need a pattern made for exactly their k channels; any other pattern folds nothing.
void FoldWordsOnPath(FoldPath path, bool any_length, const std::uint8_t* words, std::size_t frames,
                     std::size_t k, const convert::FactorPattern& factors, float* low,
                     float* high) {
  if (k < 1 || k > age::kMaxChannels || factors.channels != k) return;
  FoldFor(std::make_index_sequence<age::kMaxChannels>(), k, any_length)(path, words, frames,
                                                                        &factors, low, high);
}

}  // namespace

ColumnMap::ColumnMap(const TimeWindow& window, Instant start, Nanos period)
    : window_(window), start_(start), period_(std::max<Nanos>(period, 1)) {}

std::int64_t ColumnMap::FirstFrame(std::int64_t column) const {
  const Wide columns = window_.columns;
  const Wide offset = Between(window_.from, start_);
  return Clamp64(
      CeilDiv(Wide{column} * window_.span() - offset * columns, Wide{period_} * columns));
}

std::int64_t ColumnMap::ColumnOf(std::int64_t frame) const {
  const Wide offset = Between(window_.from, start_);
  return Clamp64(FloorDiv((offset + Wide{frame} * period_) * window_.columns, window_.span()));
}

Envelope::Envelope(int columns)
    : low(static_cast<std::size_t>(columns), std::numeric_limits<float>::infinity()),
      high(static_cast<std::size_t>(columns), -std::numeric_limits<float>::infinity()) {}

void FoldFrames(const float* values, std::size_t frames, std::size_t k, float* low, float* high) {
  FoldOnPath(BestFoldPath(), false, values, frames, k, low, high);
}

void FoldWords(const std::uint8_t* words, std::size_t frames, std::size_t k,
               const convert::FactorPattern& factors, float* low, float* high) {
  FoldWordsOnPath(BestFoldPath(), false, words, frames, k, factors, low, high);
}

const char* FoldPathName(FoldPath path) {
  switch (path) {
    case FoldPath::kScalar:
      return "scalar";
    case FoldPath::kSse2:
      return "sse2";
    case FoldPath::kAvx:
      return "avx";
    case FoldPath::kAvx512:
      return "avx512";
  }
  return "unknown";
}

std::vector<FoldPath> AvailableFoldPaths() {
  std::vector<FoldPath> paths{FoldPath::kScalar};
#if defined(__SSE2__)
  paths.push_back(FoldPath::kSse2);
  if (kHaveAvx2) paths.push_back(FoldPath::kAvx);
#endif
#if defined(__x86_64__)
  if (kHaveAvx512) paths.push_back(FoldPath::kAvx512);
#endif
  return paths;
}

void FoldFramesWith(FoldPath path, const float* values, std::size_t frames, std::size_t k,
                    float* low, float* high) {
  FoldOnPath(path, true, values, frames, k, low, high);
}

void FoldWordsWith(FoldPath path, const std::uint8_t* words, std::size_t frames, std::size_t k,
                   const convert::FactorPattern& factors, float* low, float* high) {
  FoldWordsOnPath(path, true, words, frames, k, factors, low, high);
}

namespace {

// Folds frames [first, end) into the envelopes, reading [read_first, read_end) for the tap.
ReadResult FoldRange(AgeFile& file, std::span<const int> channels, const ColumnMap& map,
                     std::int64_t first, std::int64_t end, std::int64_t read_first,
                     std::int64_t read_end, std::span<Envelope* const> envelopes, SampleTap* tap) {
  const std::size_t k = channels.size();
  const std::size_t chunk = std::max<std::size_t>(1, kBufferValues / k);
  // Aligned: the system copies into a misaligned buffer at a fraction of the speed on some
  // processors. aligned_alloc takes only whole multiples of the alignment.
  constexpr std::size_t kAlignment = 64;
  const std::size_t bytes = (chunk * k * sizeof(float) + kAlignment - 1) / kAlignment * kAlignment;
  const std::unique_ptr<std::uint8_t, decltype(&std::free)> storage(
      static_cast<std::uint8_t*>(std::aligned_alloc(kAlignment, bytes)), &std::free);
  if (!storage) throw std::bad_alloc();
  auto* const values = reinterpret_cast<float*>(storage.get());
  std::vector<float> low(k), high(k);
  // Integer samples nothing else wants as values are folded as words, scaled on the way: one
  // pass over each chunk instead of a pass that stores the values and another that reads
  // them back.
  const bool fold_words = !file.float_samples() && tap == nullptr && k <= age::kMaxChannels;
  convert::FactorPattern factors;
  if (fold_words) {
    std::array<float, age::kMaxChannels> pos{}, neg{};
    for (std::size_t j = 0; j < k; ++j) {
      pos[j] = file.header().pos_scale(static_cast<std::size_t>(channels[j]));
      neg[j] = file.header().neg_scale(static_cast<std::size_t>(channels[j]));
    }
    factors = convert::MakeFactorPattern(std::span(pos).first(k), std::span(neg).first(k));
  }

  for (std::int64_t frame = read_first; frame < read_end;) {
    const std::int64_t want =
        std::min<std::int64_t>(read_end - frame, static_cast<std::int64_t>(chunk));
    const ReadResult got =
        fold_words
            ? file.ReadWords(frame, want, channels,
                             std::span(reinterpret_cast<std::uint32_t*>(storage.get()), chunk * k))
            : file.Read(frame, want, channels, std::span(values, chunk * k));
    if (tap) tap->Take(frame, std::span(values, static_cast<std::size_t>(got.frames) * k), k);
    // Column by column: each run of frames that share one is folded at once; the frames of
    // the margins are the tap's alone.
    const std::int64_t fold_end = std::min(got.frames, end - frame);
    for (std::int64_t done = std::max<std::int64_t>(0, first - frame); done < fold_end;) {
      const std::int64_t column = map.ColumnOf(frame + done);
      const std::int64_t run = std::min(fold_end, map.FirstFrame(column + 1) - frame) - done;
      const auto c = static_cast<std::size_t>(column);
      const auto at = static_cast<std::size_t>(done) * k;
      for (std::size_t j = 0; j < k; ++j)
        low[j] = envelopes[j]->low[c], high[j] = envelopes[j]->high[c];
      if (fold_words) {
        FoldWords(storage.get() + at * 4, static_cast<std::size_t>(run), k, factors, low.data(),
                  high.data());
      } else {
        FoldFrames(values + at, static_cast<std::size_t>(run), k, low.data(), high.data());
      }
      for (std::size_t j = 0; j < k; ++j)
        envelopes[j]->low[c] = low[j], envelopes[j]->high[c] = high[j];
      done += run;
    }
    frame += got.frames;
    if (!got.complete()) return got;
  }
  return {};
}

}  // namespace

ReadResult FoldFile(AgeFile& file, std::span<const int> channels, const TimeWindow& window,
                    std::span<Envelope* const> envelopes, SampleTap* tap, std::int64_t tap_margin) {
  ReadResult result;
  const std::optional<Nanos> period = FramePeriod(file.interval_code());
  if (!file.ok() || !period || !file.frames()) {
    result.status = ReadStatus::kNotOpened;
    return result;
  }
  const ColumnMap map(window, Instant{file.start_seconds(), 0}, *period);
  const std::int64_t first = std::max<std::int64_t>(0, map.FirstFrame(0));
  const std::int64_t end = std::min(*file.frames(), map.FirstFrame(window.columns));
  const std::int64_t margin = tap ? std::max<std::int64_t>(tap_margin, 0) : 0;
  const std::int64_t read_first = std::max<std::int64_t>(0, first - margin);
  const std::int64_t read_end = std::min(*file.frames(), std::max(end, first) + margin);
  const auto values =
      static_cast<std::uint64_t>(std::max<std::int64_t>(end - first, 0)) * channels.size();
  const unsigned parts =
      tap || values < kParallelValues
          ? 1
          : std::clamp(std::thread::hardware_concurrency(), 1u, kMostFoldThreads);
  if (parts == 1) {
    return FoldRange(file, channels, map, first, end, read_first, read_end, envelopes, tap);
  }
  // Reading from the page cache is copying memory: a few readers, each over its own part
  // of the frames into envelopes of its own, go several times as fast as one. The tap takes
  // its samples in order, so it keeps to one reader.
  std::vector<AgeFile> readers;
  for (unsigned p = 1; p < parts; ++p) readers.push_back(file.Duplicate());
  std::vector<std::vector<Envelope>> own(parts - 1);
  std::vector<ReadResult> results(parts);
  const auto bound = [&](unsigned p) {
    return first + static_cast<std::int64_t>(Wide{end - first} * p / parts);
  };
  const auto fold = [&](unsigned p, AgeFile& reader, std::span<Envelope* const> into) {
    results[p] = FoldRange(reader, channels, map, bound(p), bound(p + 1), bound(p), bound(p + 1),
                           into, nullptr);
  };
  {
    ThreadGroup group;
    for (unsigned p = 1; p < parts; ++p) {
      if (!readers[p - 1].ok()) continue;
      own[p - 1].assign(envelopes.size(), Envelope(window.columns));
      group.Start([&, p](std::stop_token) {
        std::vector<Envelope*> into;
        for (Envelope& e : own[p - 1]) into.push_back(&e);
        fold(p, readers[p - 1], into);
      });
    }
    fold(0, file, envelopes);
    group.Join();
  }
  for (unsigned p = 1; p < parts; ++p) {
    // A part whose reader could not be made is read by the first one after all.
    if (!readers[p - 1].ok()) {
      fold(p, file, envelopes);
      continue;
    }
    for (std::size_t j = 0; j < envelopes.size(); ++j) {
      Envelope& to = *envelopes[j];
      const Envelope& from = own[p - 1][j];
      for (std::size_t c = 0; c < to.low.size(); ++c) {
        to.low[c] = Lower(from.low[c], to.low[c]);
        to.high[c] = Higher(from.high[c], to.high[c]);
      }
    }
  }
  for (const ReadResult& r : results) {
    if (!r.complete()) return r;
  }
  return result;
}

}  // namespace varlo::lib
