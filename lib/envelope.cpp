#include "lib/envelope.hpp"

#include "lib/thread_group.hpp"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

// About 256 KiB of samples a read: the reader converts in pieces of that size while they are
// in the cache, and the fold then finds them there too.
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

#if defined(__SSE2__)
// K channels: the values run through rows of whole frames that fill whole vectors, each lane
// keeping the lowest and highest of its channel, and the lanes are folded into their
// channels at the end. minps keeps its second operand when the first is a NaN, as Lower
// does.
template <std::size_t K>
void FoldVectors128(const float* values, std::size_t frames, float* low, float* high) {
  constexpr std::size_t kRow = std::lcm(K, std::size_t{4});
  constexpr std::size_t kFramesPerRow = kRow / K;
  constexpr std::size_t kVectors = kRow / 4;
  __m128 lo[kVectors], hi[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) {
    lo[v] = _mm_set1_ps(std::numeric_limits<float>::infinity());
    hi[v] = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  }
  std::size_t f = 0;
  for (; f + kFramesPerRow <= frames; f += kFramesPerRow) {
    const float* row = values + f * K;
    for (std::size_t v = 0; v < kVectors; ++v) {
      const __m128 x = _mm_loadu_ps(row + 4 * v);
      lo[v] = _mm_min_ps(x, lo[v]);
      hi[v] = _mm_max_ps(x, hi[v]);
    }
  }
  alignas(16) std::array<float, kRow> lanes_lo, lanes_hi;
  for (std::size_t v = 0; v < kVectors; ++v) {
    _mm_store_ps(lanes_lo.data() + 4 * v, lo[v]);
    _mm_store_ps(lanes_hi.data() + 4 * v, hi[v]);
  }
  for (std::size_t i = 0; i < kRow; ++i) {
    low[i % K] = Lower(lanes_lo[i], low[i % K]);
    high[i % K] = Higher(lanes_hi[i], high[i % K]);
  }
  FoldScalar<K>(values + f * K, frames - f, low, high);
}

// The same eight lanes at a time, where the processor has AVX.
template <std::size_t K>
__attribute__((target("avx"))) void FoldVectors256(const float* values, std::size_t frames,
                                                   float* low, float* high) {
  constexpr std::size_t kRow = std::lcm(K, std::size_t{8});
  constexpr std::size_t kFramesPerRow = kRow / K;
  constexpr std::size_t kVectors = kRow / 8;
  __m256 lo[kVectors], hi[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) {
    lo[v] = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    hi[v] = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
  }
  std::size_t f = 0;
  for (; f + kFramesPerRow <= frames; f += kFramesPerRow) {
    const float* row = values + f * K;
    for (std::size_t v = 0; v < kVectors; ++v) {
      const __m256 x = _mm256_loadu_ps(row + 8 * v);
      lo[v] = _mm256_min_ps(x, lo[v]);
      hi[v] = _mm256_max_ps(x, hi[v]);
    }
  }
  alignas(32) std::array<float, kRow> lanes_lo, lanes_hi;
  for (std::size_t v = 0; v < kVectors; ++v) {
    _mm256_store_ps(lanes_lo.data() + 8 * v, lo[v]);
    _mm256_store_ps(lanes_hi.data() + 8 * v, hi[v]);
  }
  for (std::size_t i = 0; i < kRow; ++i) {
    low[i % K] = Lower(lanes_lo[i], low[i % K]);
    high[i % K] = Higher(lanes_hi[i], high[i % K]);
  }
  FoldScalar<K>(values + f * K, frames - f, low, high);
}

const bool kHaveAvx = __builtin_cpu_supports("avx");
#endif

template <std::size_t K>
void FoldOn([[maybe_unused]] FoldPath path, const float* values, std::size_t frames, float* low,
            float* high) {
#if defined(__SSE2__)
  if (path == FoldPath::kAvx) return FoldVectors256<K>(values, frames, low, high);
  if (path == FoldPath::kSse2) return FoldVectors128<K>(values, frames, low, high);
#endif
  FoldScalar<K>(values, frames, low, high);
}

template <std::size_t K>
void FoldWorthVectors(FoldPath path, const float* values, std::size_t frames, float* low,
                      float* high) {
  // A column of a few frames is not worth the vectors' set-up and fold.
  constexpr std::size_t kLeastFrames = 4 * std::lcm(K, std::size_t{8}) / K;
  FoldOn<K>(frames >= kLeastFrames ? path : FoldPath::kScalar, values, frames, low, high);
}

using FoldLoop = void (*)(FoldPath, const float*, std::size_t, float*, float*);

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
    FoldFor(std::make_index_sequence<age::kMaxChannels>(), k, any_length)(path, values, frames, low,
                                                                          high);
    return;
  }
  for (std::size_t i = 0; i < frames * k; ++i) {
    low[i % k] = Lower(values[i], low[i % k]);
    high[i % k] = Higher(values[i], high[i % k]);
  }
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

const char* FoldPathName(FoldPath path) {
  switch (path) {
    case FoldPath::kScalar:
      return "scalar";
    case FoldPath::kSse2:
      return "sse2";
    case FoldPath::kAvx:
      return "avx";
  }
  return "unknown";
}

std::vector<FoldPath> AvailableFoldPaths() {
  std::vector<FoldPath> paths{FoldPath::kScalar};
#if defined(__SSE2__)
  paths.push_back(FoldPath::kSse2);
  if (kHaveAvx) paths.push_back(FoldPath::kAvx);
#endif
  return paths;
}

void FoldFramesWith(FoldPath path, const float* values, std::size_t frames, std::size_t k,
                    float* low, float* high) {
  FoldOnPath(path, true, values, frames, k, low, high);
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
  const std::unique_ptr<float, decltype(&std::free)> storage(
      static_cast<float*>(std::aligned_alloc(kAlignment, bytes)), &std::free);
  if (!storage) throw std::bad_alloc();
  const std::span<float> buffer(storage.get(), chunk * k);
  std::vector<float> low(k), high(k);

  for (std::int64_t frame = read_first; frame < read_end;) {
    const std::int64_t want =
        std::min<std::int64_t>(read_end - frame, static_cast<std::int64_t>(chunk));
    const ReadResult got = file.Read(frame, want, channels, buffer);
    if (tap) tap->Take(frame, std::span(buffer).first(static_cast<std::size_t>(got.frames) * k), k);
    // Column by column: each run of frames that share one is folded at once; the frames of
    // the margins are the tap's alone.
    const std::int64_t fold_end = std::min(got.frames, end - frame);
    for (std::int64_t done = std::max<std::int64_t>(0, first - frame); done < fold_end;) {
      const std::int64_t column = map.ColumnOf(frame + done);
      const std::int64_t run = std::min(fold_end, map.FirstFrame(column + 1) - frame) - done;
      const auto c = static_cast<std::size_t>(column);
      for (std::size_t j = 0; j < k; ++j)
        low[j] = envelopes[j]->low[c], high[j] = envelopes[j]->high[c];
      FoldFrames(storage.get() + static_cast<std::size_t>(done) * k, static_cast<std::size_t>(run),
                 k, low.data(), high.data());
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
