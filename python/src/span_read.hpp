// Reads of many files into one array, side by side: a run of frames across consecutive
// files arrives as fast as one file of as many frames, which spreads its own read over a
// few threads. The frames are cut into equal shares, one per thread, so that files of one
// length do not leave threads idle while the last ones are read; a file that straddles two
// shares is read by both, each through a reader of its own.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

#include "reader.hpp"

namespace varlo::python {

struct SpanPiece {
  Reader* reader;
  std::int64_t frame;  // the file's first frame of the piece
  std::int64_t count;
  std::int64_t row;  // where in the output its first frame goes
};

// Each piece's frames of the channels (1-based) into its rows of `out`, a writable
// C-contiguous float32 array of (rows, channels), on up to `threads` threads, one per
// `share_bytes` of output at least. Answers the frames each piece read, fewer than asked
// only where its file ended early; raises as Reader.read_into does for the first piece
// whose read failed.
std::vector<std::int64_t> ReadPieces(const std::vector<SpanPiece>& pieces,
                                     const std::vector<int>& channels, pybind11::array& out,
                                     int threads, std::int64_t share_bytes);

}  // namespace varlo::python
