#include "lib/h5_time_coordinate.hpp"

#include <zlib.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "lib/bounded_queue.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {
namespace {

// Chunks each lane makes ahead of the writer at most.
constexpr std::size_t kChunksAhead = 2;

// zlib's deflate state for one level, kept from chunk to chunk with room for the stream, so
// that deflating many small chunks allocates nothing per chunk.
class Deflater {
 public:
  explicit Deflater(int level) : ready_(deflateInit(&stream_, level) == Z_OK) {}
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }

  // `bytes` as HDF5's deflate filter stores a chunk (a zlib stream, the very bytes compress2
  // gives), in `out`; false when zlib fails.
  bool Deflate(const std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out) {
    out.clear();
    if (!ready_ || deflateReset(&stream_) != Z_OK) return false;
    // The room zlib may need, kept: the stream itself is mostly far smaller.
    room_.resize(deflateBound(&stream_, static_cast<uLong>(bytes.size())));
    // zlib only reads its input, though its pointer is not const.
    stream_.next_in = const_cast<Bytef*>(bytes.data());
    stream_.avail_in = static_cast<uInt>(bytes.size());
    stream_.next_out = room_.data();
    stream_.avail_out = static_cast<uInt>(room_.size());
    if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) return false;
    out.assign(room_.data(), room_.data() + stream_.total_out);
    return true;
  }

 private:
  z_stream stream_{};
  bool ready_;
  std::vector<std::uint8_t> room_;
};

}  // namespace

TimeAxis MakeTimeAxis(const RecordingFacts& facts) {
  constexpr std::int64_t kNanosPerMicro = 1000;
  const bool micro = facts.period_ns % kNanosPerMicro == 0;
  return {micro ? facts.period_ns / kNanosPerMicro : facts.period_ns,
          std::string(micro ? "microseconds" : "nanoseconds") + " since " +
              FormatIsoInstant(facts.recording_start, 0)};
}

// What a lane keeps from chunk to chunk: its deflater, room for a shuffled chunk, and the
// chunks it has made that the writer has not taken yet.
struct TimeChunkMaker::Lane {
  Deflater deflater{kTimeDeflateLevel};
  std::vector<std::uint8_t> shuffled;
  BoundedQueue<std::vector<std::uint8_t>> made{kChunksAhead};
  bool threaded = false;
};

TimeChunkMaker::TimeChunkMaker(const TimeAxis& axis, std::int64_t first_frame, std::size_t rows,
                               std::optional<std::size_t> chunks, std::size_t lanes)
    : step_(static_cast<std::uint64_t>(axis.per_frame)),
      first_frame_(static_cast<std::uint64_t>(first_frame)),
      rows_(rows),
      chunks_(chunks) {
  for (std::size_t l = 0; l < std::max<std::size_t>(1, lanes); ++l) {
    lanes_.push_back(std::make_unique<Lane>());
  }
  for (std::size_t l = 0; l < lanes; ++l) {
    Lane& lane = *lanes_[l];
    try {
      threads_.Start([this, &lane, l](std::stop_token stop) {
        for (std::size_t c = l; !chunks_ || c < *chunks_; c += lanes_.size()) {
          std::vector<std::uint8_t> out;
          Make(c, lane, out);
          if (!lane.made.Push(std::move(out), stop)) return;
        }
      });
      lane.threaded = true;
    } catch (const std::system_error&) {
      break;
    }
  }
}

TimeChunkMaker::~TimeChunkMaker() = default;

std::vector<std::uint8_t> TimeChunkMaker::Take(std::size_t c) {
  std::vector<std::uint8_t> out;
  if (chunks_ && c >= *chunks_) return out;
  Lane& lane = *lanes_[c % lanes_.size()];
  if (!lane.threaded) {
    Make(c, lane, out);
  } else if (std::optional<std::vector<std::uint8_t>> made = lane.made.Pop(threads_.stop_token())) {
    out = std::move(*made);
  }
  return out;
}

// The values' little-endian bytes, byte b of every value after byte b - 1 of every value (as
// HDF5's shuffle filter lays them), deflated. The rows past the recording's end continue the
// progression; a reader never sees them.
void TimeChunkMaker::Make(std::size_t c, Lane& lane, std::vector<std::uint8_t>& out) const {
  lane.shuffled.resize(rows_ * kTimeValueBytes);
  const std::uint64_t first = (first_frame_ + c * rows_) * step_;
  for (std::size_t b = 0; b < kTimeValueBytes; ++b) {
    std::uint8_t* plane = lane.shuffled.data() + b * rows_;
    std::uint64_t value = first;
    for (std::size_t i = 0; i < rows_; ++i, value += step_) {
      plane[i] = static_cast<std::uint8_t>(value >> (8 * b));
    }
  }
  lane.deflater.Deflate(lane.shuffled, out);
}

}  // namespace varlo::lib
