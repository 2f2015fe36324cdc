#include "envelope.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <vector>

namespace varlo::cli {
namespace {

__extension__ typedef __int128 Wide;  // products of times and column counts exceed 64 bits

// About 256 KiB of samples a read: the reader converts in pieces of that size while they are
// in the cache, and the fold then finds them there too.
constexpr std::size_t kBufferValues = std::size_t{1} << 16;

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

// K channels: the values run through lanes of a whole number of frames and a multiple of
// eight values, so the compiler turns the lane loop into vector min and max instructions,
// then each lane is folded into its channel.
template <std::size_t K>
void FoldFixed(const float* values, std::size_t frames, float* low, float* high) {
  constexpr std::size_t kLanes = std::lcm(K, std::size_t{8});
  constexpr std::size_t kFramesPerRow = kLanes / K;
  std::size_t f = 0;
  if (frames >= 2 * kFramesPerRow) {
    std::array<float, kLanes> lo, hi;
    for (std::size_t i = 0; i < kLanes; ++i) lo[i] = hi[i] = values[i];
    // A NaN taken as a starting value would stay; fold the lane into the channel instead.
    for (std::size_t i = 0; i < kLanes; ++i) {
      if (lo[i] != lo[i]) lo[i] = low[i % K], hi[i] = high[i % K];
    }
    for (f = kFramesPerRow; f + kFramesPerRow <= frames; f += kFramesPerRow) {
      const float* row = values + f * K;
      for (std::size_t i = 0; i < kLanes; ++i) {
        lo[i] = Lower(row[i], lo[i]);
        hi[i] = Higher(row[i], hi[i]);
      }
    }
    for (std::size_t i = 0; i < kLanes; ++i) {
      low[i % K] = Lower(lo[i], low[i % K]);
      high[i % K] = Higher(hi[i], high[i % K]);
    }
  }
  for (; f < frames; ++f) {
    for (std::size_t j = 0; j < K; ++j) {
      low[j] = Lower(values[f * K + j], low[j]);
      high[j] = Higher(values[f * K + j], high[j]);
    }
  }
}

template <std::size_t... Ks>
void FoldDispatch(std::index_sequence<Ks...>, const float* values, std::size_t frames,
                  std::size_t k, float* low, float* high) {
  using Fold = void (*)(const float*, std::size_t, float*, float*);
  static constexpr std::array<Fold, sizeof...(Ks)> kFolds = {&FoldFixed<Ks + 1>...};
  kFolds[k - 1](values, frames, low, high);
}

}  // namespace

ColumnMap::ColumnMap(const TimeWindow& window, Micros start, Micros interval)
    : window_(window), start_(start), interval_(std::max<Micros>(interval, 1)) {}

std::int64_t ColumnMap::FirstFrame(std::int64_t column) const {
  const Wide columns = window_.columns;
  const Wide offset = Wide{start_} - window_.from;
  return Clamp64(
      CeilDiv(Wide{column} * window_.span() - offset * columns, Wide{interval_} * columns));
}

std::int64_t ColumnMap::ColumnOf(std::int64_t frame) const {
  const Wide offset = Wide{start_} - window_.from;
  return Clamp64(FloorDiv((offset + Wide{frame} * interval_) * window_.columns, window_.span()));
}

Envelope::Envelope(int columns)
    : low(static_cast<std::size_t>(columns), std::numeric_limits<float>::infinity()),
      high(static_cast<std::size_t>(columns), -std::numeric_limits<float>::infinity()) {}

void FoldFrames(const float* values, std::size_t frames, std::size_t k, float* low, float* high) {
  constexpr std::size_t kMaxChannels = 16;
  if (k >= 1 && k <= kMaxChannels) {
    FoldDispatch(std::make_index_sequence<kMaxChannels>(), values, frames, k, low, high);
    return;
  }
  for (std::size_t i = 0; i < frames * k; ++i) {
    low[i % k] = Lower(values[i], low[i % k]);
    high[i % k] = Higher(values[i], high[i % k]);
  }
}

ReadResult FoldFile(AgeFile& file, std::span<const int> channels, const TimeWindow& window,
                    std::span<Envelope* const> envelopes, SampleTap* tap) {
  ReadResult result;
  const std::optional<Micros> interval = SampleIntervalMicros(file.interval_code());
  if (!file.ok() || !interval || !file.frames()) {
    result.status = ReadStatus::kNotOpened;
    return result;
  }
  const ColumnMap map(window, file.start_seconds() * kMicrosPerSecond, *interval);
  const std::int64_t first = std::max<std::int64_t>(0, map.FirstFrame(0));
  const std::int64_t end = std::min(*file.frames(), map.FirstFrame(window.columns));
  const std::size_t k = channels.size();
  const std::size_t chunk = std::max<std::size_t>(1, kBufferValues / k);
  std::vector<float> buffer(chunk * k);
  std::vector<float> low(k), high(k);

  for (std::int64_t frame = first; frame < end;) {
    const std::int64_t want = std::min<std::int64_t>(end - frame, static_cast<std::int64_t>(chunk));
    const ReadResult got = file.Read(frame, want, channels, buffer);
    if (tap) tap->Take(frame, std::span(buffer).first(static_cast<std::size_t>(got.frames) * k), k);
    // Column by column: each run of frames that share one is folded at once.
    for (std::int64_t done = 0; done < got.frames;) {
      const std::int64_t column = map.ColumnOf(frame + done);
      const std::int64_t run = std::min(got.frames, map.FirstFrame(column + 1) - frame) - done;
      const auto c = static_cast<std::size_t>(column);
      for (std::size_t j = 0; j < k; ++j)
        low[j] = envelopes[j]->low[c], high[j] = envelopes[j]->high[c];
      FoldFrames(buffer.data() + static_cast<std::size_t>(done) * k, static_cast<std::size_t>(run),
                 k, low.data(), high.data());
      for (std::size_t j = 0; j < k; ++j)
        envelopes[j]->low[c] = low[j], envelopes[j]->high[c] = high[j];
      done += run;
    }
    frame += got.frames;
    if (!got.complete()) return got;
  }
  return result;
}

}  // namespace varlo::cli
