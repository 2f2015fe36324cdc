/*
 * Reads pieces of several files into one array on several threads. ReadPieces checks the pieces
 * against the rows of the array, and EqualShares lays their frames end to end and cuts that line
 * into shares. Each share is read by one thread, the first by the caller's own, with the GIL
 * released. Results and exceptions are kept per share and looked at only after the threads have
 * joined and the GIL is held again.
 */
#include "span_read.hpp"

#include <pybind11/pybind11.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <thread>

namespace py = pybind11;

namespace varlo::python {
namespace {

// A piece's frames that fall in one share.
struct Part {
  // Index into the caller's pieces, by which the results of a piece cut over several shares are
  // brought together again.
  std::size_t piece;
  std::int64_t frame;
  std::int64_t count;
  std::int64_t row;
};

// The pieces cut into `shares` runs of as many frames each, in order.
std::vector<std::vector<Part>> EqualShares(const std::vector<SpanPiece>& pieces, int shares) {
  std::int64_t total = 0;
  for (const SpanPiece& piece : pieces) total += piece.count;
  std::vector<std::vector<Part>> out(static_cast<std::size_t>(shares));
  std::int64_t done = 0;  // frames of the pieces before this one
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const SpanPiece& piece = pieces[i];
    for (int s = 0; s < shares; ++s) {
      // Both bounds are positions on the line of all frames. Pieces of 5 and 3 frames in 2 shares:
      // share 0 covers 0 to 4 and takes 4 frames of the first piece; share 1 covers 4 to 8 and
      // takes the first piece's last frame and all 3 of the second.
      const std::int64_t low = std::max(total * s / shares, done);
      const std::int64_t high = std::min(total * (s + 1) / shares, done + piece.count);
      // Drops shares that do not meet the piece, and pieces of no frames.
      if (low < high) {
        out[static_cast<std::size_t>(s)].push_back(
            {i, piece.frame + low - done, high - low, piece.row + low - done});
      }
    }
    done += piece.count;
  }
  return out;
}

}  // namespace

std::vector<std::int64_t> ReadPieces(const std::vector<SpanPiece>& pieces,
                                     const std::vector<int>& channels, py::array& out, int threads,
                                     std::int64_t share_bytes) {
  if (channels.empty()) throw std::invalid_argument("no channels to read");
  const std::size_t k = channels.size();
  const std::span<float> values = WritableRows(out, 0, k);
  const std::int64_t rows = out.shape(0);
  std::int64_t total = 0;
  for (const SpanPiece& piece : pieces) {
    // Every piece is checked before a thread starts. row is known not to be negative when it is
    // subtracted, and the subtraction avoids the overflow that row + count could bring.
    if (piece.reader == nullptr || piece.frame < 0 || piece.count < 0 || piece.row < 0 ||
        piece.count > rows - piece.row) {
      throw std::invalid_argument("a piece's frames do not fit the rows of out");
    }
    total += piece.count;
  }
  const std::int64_t bytes = total * static_cast<std::int64_t>(k * sizeof(float));
  // 10 MiB of output at 4 MiB a share makes 2 shares, if threads allows them. A share_bytes below
  // 1 counts as 1, which keeps the division valid, and no frames at all still make one share, an
  // empty one.
  const int shares = static_cast<int>(std::clamp<std::int64_t>(
      bytes / std::max<std::int64_t>(share_bytes, 1), 1, std::clamp(threads, 1, 64)));
  const std::vector<std::vector<Part>> parts = EqualShares(pieces, shares);

  std::vector<std::vector<convert::ReadResult>> results(parts.size());
  std::vector<std::exception_ptr> failures(parts.size());
  const auto read_share = [&](std::size_t s) {
    try {
      for (const Part& part : parts[s]) {
        const std::span<float> rows_of_part = values.subspan(
            static_cast<std::size_t>(part.row) * k, static_cast<std::size_t>(part.count) * k);
        // Appended in the order of parts[s], so results[s][p] belongs to parts[s][p].
        results[s].push_back(
            pieces[part.piece].reader->ReadAside(part.frame, part.count, channels, rows_of_part));
      }
    } catch (...) {
      // An exception that left a thread's function would end the process. Caught here, it ends
      // this share only; the others read on.
      failures[s] = std::current_exception();
    }
  };
  {
    // Declared before the workers and so destroyed after them: the GIL is taken back only once
    // they have joined.
    py::gil_scoped_release without_gil;
    // Joined before the results go, even when starting one of them throws.
    std::vector<std::jthread> workers;
    for (std::size_t s = 1; s < parts.size(); ++s) workers.emplace_back(read_share, s);
    read_share(0);
  }
  // Must come before the counting: a share that threw has fewer results than parts, and the loop
  // below would index past them.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  // The frames of each piece count up to its first part that came up short, which says why.
  std::vector<std::int64_t> got(pieces.size(), 0);
  std::vector<bool> short_piece(pieces.size(), false);
  for (std::size_t s = 0; s < parts.size(); ++s) {
    for (std::size_t p = 0; p < parts[s].size(); ++p) {
      const Part& part = parts[s][p];
      const convert::ReadResult& result = results[s][p];
      // Done before the skip below, so a failed read is raised even in a piece that already came
      // up short.
      pieces[part.piece].reader->CheckResult(result);
      if (short_piece[part.piece]) continue;
      // For a piece read as parts of 4 and 4 frames that give 3 and 4, the count stays at 3, since
      // the later frames do not follow on from the first ones.
      got[part.piece] += result.frames;
      short_piece[part.piece] = result.frames < part.count;
    }
  }
  return got;
}

}  // namespace varlo::python
