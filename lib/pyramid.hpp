// A recording's lowest and highest samples at every scale: for each channel, the extremes of
// every block of 64 frames, of every 512, of every 4096, and so on by eights up to one block
// for the whole file. Built in one pass over the file (split among a few threads, each
// reading and folding a stretch of it) at the speed it reads, it then answers the envelope
// of any window at any width (envelope.hpp) from the coarsest blocks that fit inside each
// column, reading from the file only the frames at the columns' edges that no whole block
// covers, so that a view of a gigabyte costs about what a view of a second does.
// The answer is FoldFile's for the same window and columns, column for column.
//
// Its size is about 1/28 of the samples it describes (a block of 64 frames keeps two values
// per channel where the file holds 64): 37 MiB for a file of 1 GiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "convert/age_file.hpp"
#include "lib/envelope.hpp"

namespace varlo::lib {

class Pyramid {
 public:
  static constexpr std::int64_t kFinestBlock = 64;  // frames in a block of the finest level
  static constexpr std::int64_t kLevelFactor = 8;   // blocks of one level in one of the next

  // Reads every frame of the accepted file the reader holds, front to back, and fills `out`.
  // Stops at the first short read and answers it, leaving `out` alone.
  static ReadResult Build(AgeFile& file, Pyramid& out);
  // What the pyramid of a file of this size holds, before it is built.
  static std::size_t BytesFor(std::int64_t frames, int channels);

  std::int64_t frames() const { return frames_; }
  int channels() const { return channels_; }
  std::size_t levels() const { return levels_.size(); }
  std::int64_t BlockFrames(std::size_t level) const { return levels_[level].block_frames; }
  std::size_t bytes() const;

  // The lowest and the highest value of channel `channel` (from 1) in block `block` of
  // `level`; low > high for a block of nothing but NaNs.
  float Low(std::size_t level, std::int64_t block, int channel) const;
  float High(std::size_t level, std::int64_t block, int channel) const;

 private:
  struct Level {
    std::int64_t block_frames = 0;
    std::int64_t blocks = 0;
    std::vector<float> low;  // [block * channels + channel - 1]
    std::vector<float> high;
  };
  friend class PyramidFold;

  std::int64_t frames_ = 0;
  int channels_ = 0;
  std::vector<Level> levels_;  // finest first
};

// Whether a window is answered faster from the pyramid than by reading its frames: when its
// columns hold more than two of the finest blocks each, since the pyramid reads about one
// block a column, at the columns' edges.
bool WorthThePyramid(std::int64_t frames_in_window, std::int64_t columns);

// FoldFile's answer (envelope.hpp) for the file the reader holds, which `pyramid` was built
// from: the selected channels' lowest and highest value in each column of the window, folded
// into *envelopes[i] for selected channel i, from the pyramid's blocks and the few frames of
// `file` at the columns' edges. Stops at the first short read of those and answers it.
ReadResult FoldFromPyramid(const Pyramid& pyramid, AgeFile& file, std::span<const int> channels,
                           const TimeWindow& window, std::span<Envelope* const> envelopes);

}  // namespace varlo::lib
