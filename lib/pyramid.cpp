#include "lib/pyramid.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <utility>

#include "lib/work_pool.hpp"

namespace varlo::lib {
namespace {

// The fold's own rule (envelope.cpp): a NaN leaves the extreme as it was, and so does the
// +inf low and -inf high of a block that held nothing but NaNs.
inline float Lower(float value, float low) {
  return value < low ? value : low;
}
inline float Higher(float value, float high) {
  return value > high ? value : high;
}

std::int64_t CeilDiv(std::int64_t count, std::int64_t per) {  // count >= 0
  return (count + per - 1) / per;
}

// About 256 KiB of samples a read, as the plot's pass reads them, in whole finest blocks.
constexpr std::size_t kBufferValues = std::size_t{1} << 16;
// The system copies into a misaligned buffer at a fraction of the speed on some processors.
constexpr std::size_t kAlignment = 64;

struct FreeDeleter {
  void operator()(float* values) const { std::free(values); }
};

std::unique_ptr<float, FreeDeleter> AlignedValues(std::size_t count) {
  const std::size_t bytes =
      (count * sizeof(float) + kAlignment - 1) / kAlignment * kAlignment;  // whole multiples
  auto* values = static_cast<float*>(std::aligned_alloc(kAlignment, bytes));
  if (values == nullptr) throw std::bad_alloc();
  return std::unique_ptr<float, FreeDeleter>(values);
}

// The pass is split among a few threads, each reading and folding a stretch of the file of
// its own, in a core of its own: the conversion and the fold then keep up with the reads.
// A file of fewer frames than this a thread is one stretch.
constexpr unsigned kMostThreads = 4;
constexpr std::int64_t kLeastFramesPerThread = std::int64_t{1} << 18;

// Reads frames [first, end) of every channel, `first` on a finest block, and folds each
// finest block into its lows and highs.
ReadResult FoldStretch(AgeFile& file, std::int64_t first, std::int64_t end, std::size_t k,
                       std::vector<float>& lows, std::vector<float>& highs) {
  constexpr std::int64_t kBlock = Pyramid::kFinestBlock;
  const std::int64_t chunk = std::max<std::int64_t>(
      kBlock, static_cast<std::int64_t>(kBufferValues / k) / kBlock * kBlock);
  const auto buffer_values = static_cast<std::size_t>(chunk) * k;
  const std::unique_ptr<float, FreeDeleter> storage = AlignedValues(buffer_values);
  const std::span<float> buffer(storage.get(), buffer_values);
  for (std::int64_t frame = first; frame < end;) {
    const std::int64_t want = std::min(end - frame, chunk);
    const ReadResult got = file.Read(frame, want, {}, buffer);
    // Each read starts on a block: the chunk is whole blocks.
    for (std::int64_t done = 0; done < got.frames; done += kBlock) {
      const auto block = static_cast<std::size_t>((frame + done) / kBlock);
      FoldFrames(storage.get() + static_cast<std::size_t>(done) * k,
                 static_cast<std::size_t>(std::min(kBlock, got.frames - done)), k,
                 lows.data() + block * k, highs.data() + block * k);
    }
    frame += got.frames;
    if (!got.complete()) return got;
  }
  return {};
}

}  // namespace

// Folds ranges of frames of the selected channels from the pyramid's levels, reading the
// frames at a range's ends that no whole finest block covers. A range's end and the next
// one's start fall in one finest block, which is read once for both.
class PyramidFold {
 public:
  PyramidFold(const Pyramid& pyramid, AgeFile& file, std::span<const int> channels)
      : pyramid_(pyramid), file_(file), channels_(channels) {
    for (const int channel : channels) columns_.push_back(static_cast<std::size_t>(channel - 1));
    edge_.resize(static_cast<std::size_t>(Pyramid::kFinestBlock) * channels.size());
  }

  // Frames [from, to) into low[0..k) and high[0..k), 0 <= from < to <= frames. False after a
  // short read, which result() then holds.
  bool Range(std::int64_t from, std::int64_t to, float* low, float* high) {
    constexpr std::int64_t kBlock = Pyramid::kFinestBlock;
    const std::int64_t frames = pyramid_.frames();
    const std::int64_t first_whole = CeilDiv(from, kBlock) * kBlock;
    // The file's last block is whole for a range that runs to the file's end.
    const std::int64_t end_whole = to == frames ? frames : to / kBlock * kBlock;
    if (first_whole >= end_whole) return Edge(from, to, low, high);
    if (!Edge(from, first_whole, low, high) || !Edge(end_whole, to, low, high)) return false;
    Blocks(first_whole / kBlock, CeilDiv(end_whole, kBlock), low, high);
    return true;
  }

  const ReadResult& result() const { return result_; }

 private:
  // Blocks [first, end) of the finest level, through the coarsest levels whose blocks they
  // hold whole: the ends at each level, the middle from the next.
  void Blocks(std::int64_t first, std::int64_t end, float* low, float* high) {
    constexpr std::int64_t kFactor = Pyramid::kLevelFactor;
    const std::vector<Pyramid::Level>& levels = pyramid_.levels_;
    for (std::size_t level = 0;; ++level) {
      if (level + 1 == levels.size() || end - first < 2 * kFactor) {
        return FoldBlocks(levels[level], first, end, low, high);
      }
      const std::int64_t next_first = CeilDiv(first, kFactor);
      const std::int64_t next_end =
          end == levels[level].blocks ? levels[level + 1].blocks : end / kFactor;
      FoldBlocks(levels[level], first, next_first * kFactor, low, high);
      FoldBlocks(levels[level], std::min(end, next_end * kFactor), end, low, high);
      first = next_first;
      end = next_end;
    }
  }

  void FoldBlocks(const Pyramid::Level& level, std::int64_t first, std::int64_t end, float* low,
                  float* high) const {
    const auto k = static_cast<std::size_t>(pyramid_.channels());
    for (auto block = static_cast<std::size_t>(first); block < static_cast<std::size_t>(end);
         ++block) {
      const float* lows = level.low.data() + block * k;
      const float* highs = level.high.data() + block * k;
      for (std::size_t j = 0; j < columns_.size(); ++j) {
        low[j] = Lower(lows[columns_[j]], low[j]);
        high[j] = Higher(highs[columns_[j]], high[j]);
      }
    }
  }

  // Frames [from, to) as the file holds them, finest block by finest block.
  bool Edge(std::int64_t from, std::int64_t to, float* low, float* high) {
    constexpr std::int64_t kBlock = Pyramid::kFinestBlock;
    const std::size_t k = channels_.size();
    while (from < to) {
      const std::int64_t block = from / kBlock;
      if (block != edge_block_ && !ReadEdge(block)) return false;
      const std::int64_t stop = std::min(to, (block + 1) * kBlock);
      FoldFrames(edge_.data() + static_cast<std::size_t>(from - block * kBlock) * k,
                 static_cast<std::size_t>(stop - from), k, low, high);
      from = stop;
    }
    return true;
  }

  bool ReadEdge(std::int64_t block) {
    constexpr std::int64_t kBlock = Pyramid::kFinestBlock;
    const std::int64_t first = block * kBlock;
    const std::int64_t count = std::min(kBlock, pyramid_.frames() - first);
    result_ = file_.Read(first, count, channels_, edge_);
    edge_block_ = result_.complete() ? block : -1;
    return result_.complete();
  }

  const Pyramid& pyramid_;
  AgeFile& file_;
  std::span<const int> channels_;
  std::vector<std::size_t> columns_;  // each selected channel's place in a block's values
  std::vector<float> edge_;           // the finest block read last, selected channels only
  std::int64_t edge_block_ = -1;
  ReadResult result_;
};

ReadResult Pyramid::Build(AgeFile& file, Pyramid& out) {
  ReadResult result;
  if (!file.ok() || !file.frames()) {
    result.status = ReadStatus::kNotOpened;
    return result;
  }
  Pyramid pyramid;
  pyramid.frames_ = *file.frames();
  pyramid.channels_ = file.channel_count();
  const auto k = static_cast<std::size_t>(pyramid.channels_);
  constexpr float kInf = std::numeric_limits<float>::infinity();

  Level finest;
  finest.block_frames = kFinestBlock;
  finest.blocks = CeilDiv(pyramid.frames_, kFinestBlock);
  finest.low.assign(static_cast<std::size_t>(finest.blocks) * k, kInf);
  finest.high.assign(static_cast<std::size_t>(finest.blocks) * k, -kInf);
  // Stretches of whole blocks, one a thread; each thread reads through a reader of its own,
  // of the very file `file` holds, but the first, which reads through `file`.
  const auto threads = static_cast<std::int64_t>(
      std::min<std::int64_t>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads),
                             std::max<std::int64_t>(1, pyramid.frames_ / kLeastFramesPerThread)));
  const std::int64_t stretch = CeilDiv(finest.blocks, threads) * kFinestBlock;
  const auto count = static_cast<std::size_t>(threads);
  std::vector<ReadResult> results(count);
  std::vector<char> unshared(count, 0);
  const auto fold = [&](std::size_t i, AgeFile& reader) {
    const std::int64_t first = static_cast<std::int64_t>(i) * stretch;
    const std::int64_t end = std::min(pyramid.frames_, first + stretch);
    if (first < end) results[i] = FoldStretch(reader, first, end, k, finest.low, finest.high);
  };
  ParallelFor(count, static_cast<unsigned>(count), [&](std::size_t i) {
    if (i == 0) return fold(i, file);
    AgeFile own = file.Duplicate();
    if (own.ok()) return fold(i, own);
    unshared[i] = 1;
  });
  // A source that cannot be shared is read through `file` alone, stretch after stretch.
  for (std::size_t i = 1; i < count; ++i) {
    if (unshared[i] != 0) fold(i, file);
  }
  for (const ReadResult& got : results) {
    if (!got.complete()) return got;
  }
  pyramid.levels_.push_back(std::move(finest));

  while (pyramid.levels_.back().blocks > 1) {
    const Level& below = pyramid.levels_.back();
    Level next;
    next.block_frames = below.block_frames * kLevelFactor;
    next.blocks = CeilDiv(below.blocks, kLevelFactor);
    next.low.assign(static_cast<std::size_t>(next.blocks) * k, kInf);
    next.high.assign(static_cast<std::size_t>(next.blocks) * k, -kInf);
    for (std::size_t i = 0; i < static_cast<std::size_t>(below.blocks); ++i) {
      const std::size_t j = i / static_cast<std::size_t>(kLevelFactor);
      for (std::size_t c = 0; c < k; ++c) {
        next.low[j * k + c] = Lower(below.low[i * k + c], next.low[j * k + c]);
        next.high[j * k + c] = Higher(below.high[i * k + c], next.high[j * k + c]);
      }
    }
    pyramid.levels_.push_back(std::move(next));
  }
  out = std::move(pyramid);
  return result;
}

std::size_t Pyramid::BytesFor(std::int64_t frames, int channels) {
  std::size_t values = 0;
  for (std::int64_t blocks = CeilDiv(frames, kFinestBlock); blocks > 0;
       blocks = blocks > 1 ? CeilDiv(blocks, kLevelFactor) : 0) {
    values += 2 * static_cast<std::size_t>(blocks) * static_cast<std::size_t>(channels);
  }
  return values * sizeof(float);
}

std::size_t Pyramid::bytes() const {
  std::size_t values = 0;
  for (const Level& level : levels_) values += level.low.size() + level.high.size();
  return values * sizeof(float);
}

float Pyramid::Low(std::size_t level, std::int64_t block, int channel) const {
  return levels_[level].low[static_cast<std::size_t>(block) * static_cast<std::size_t>(channels_) +
                            static_cast<std::size_t>(channel - 1)];
}

float Pyramid::High(std::size_t level, std::int64_t block, int channel) const {
  return levels_[level].high[static_cast<std::size_t>(block) * static_cast<std::size_t>(channels_) +
                             static_cast<std::size_t>(channel - 1)];
}

bool WorthThePyramid(std::int64_t frames_in_window, std::int64_t columns) {
  return frames_in_window > 2 * Pyramid::kFinestBlock * std::max<std::int64_t>(columns, 1);
}

ReadResult FoldFromPyramid(const Pyramid& pyramid, AgeFile& file, std::span<const int> channels,
                           const TimeWindow& window, std::span<Envelope* const> envelopes) {
  ReadResult result;
  const std::optional<Nanos> period = FramePeriod(file.interval_code());
  if (!file.ok() || !period || !file.frames()) {
    result.status = ReadStatus::kNotOpened;
    return result;
  }
  const bool fits =
      *file.frames() == pyramid.frames() && file.channel_count() == pyramid.channels() &&
      !channels.empty() && envelopes.size() == channels.size() &&
      std::all_of(channels.begin(), channels.end(),
                  [&](int channel) { return channel >= 1 && channel <= pyramid.channels(); });
  if (!fits) {
    result.status = ReadStatus::kBadRequest;
    return result;
  }
  const std::int64_t frames = pyramid.frames();
  if (frames == 0) return result;
  const ColumnMap map(window, Instant{file.start_seconds(), 0}, *period);
  // Only the columns that hold frames of the file.
  const std::int64_t first = std::max<std::int64_t>(0, map.ColumnOf(0));
  const std::int64_t last = std::min<std::int64_t>(window.columns - 1, map.ColumnOf(frames - 1));
  const std::size_t k = channels.size();
  std::vector<float> low(k), high(k);
  PyramidFold fold(pyramid, file, channels);
  for (std::int64_t column = first; column <= last; ++column) {
    const std::int64_t from = std::max<std::int64_t>(0, map.FirstFrame(column));
    const std::int64_t to = std::min(frames, map.FirstFrame(column + 1));
    if (from >= to) continue;
    const auto c = static_cast<std::size_t>(column);
    for (std::size_t j = 0; j < k; ++j)
      low[j] = envelopes[j]->low[c], high[j] = envelopes[j]->high[c];
    if (!fold.Range(from, to, low.data(), high.data())) return fold.result();
    for (std::size_t j = 0; j < k; ++j)
      envelopes[j]->low[c] = low[j], envelopes[j]->high[c] = high[j];
  }
  return result;
}

}  // namespace varlo::lib
