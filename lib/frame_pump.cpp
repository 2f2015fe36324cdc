#include "lib/frame_pump.hpp"

#include <algorithm>
#include <exception>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

#include "lib/bounded_queue.hpp"
#include "lib/thread_group.hpp"

namespace varlo::lib {
namespace {

// Three blocks: one being read, one being written, one ready between them.
constexpr std::size_t kBuffers = 3;

struct Block {
  std::vector<float> values;
  std::int64_t frames = 0;
  bool last = false;
  std::string error;
};

std::string ShortReadText(const ReadResult& got) {
  std::string text =
      std::string("the samples could not all be read: ") + convert::ReadStatusMessage(got.status);
  if (!got.error.empty()) text += ": " + got.error;
  return text;
}

}  // namespace

PumpResult PumpFrames(AgeFile& file, const PumpRequest& request,
                      const std::function<bool(const float*, std::int64_t)>& take,
                      const std::function<void(std::int64_t)>& read_bytes) {
  const std::size_t width = std::max<std::size_t>(1, request.channels.size());
  const std::int64_t block_frames = std::max<std::int64_t>(1, request.block_frames);
  const auto frame_bytes = static_cast<std::int64_t>(file.frame_bytes());
  // The blocks go round: from `empty` to the reader, which fills them, to `full`, to the
  // caller, and back.
  BoundedQueue<Block> empty(kBuffers);
  BoundedQueue<Block> full(kBuffers);
  for (std::size_t i = 0; i < kBuffers; ++i) {
    Block block;
    block.values.resize(static_cast<std::size_t>(block_frames) * width);
    empty.Push(std::move(block));
  }

  // Fills blocks until the end, an error, or the caller stops.
  auto read = [&](std::stop_token stop) {
    std::int64_t next = request.first_frame;
    std::int64_t position = 0;  // of a stream, which is read from its first frame
    const bool stream = file.streaming();
    for (;;) {
      std::optional<Block> taken = empty.Pop(stop);
      if (!taken) return;
      Block& block = *taken;
      block.frames = 0;
      block.last = false;
      block.error.clear();
      try {
        while (stream && position < request.first_frame) {
          const std::int64_t n = std::min(block_frames, request.first_frame - position);
          const int first_channel[] = {1};
          const ReadResult skipped = file.Read(position, n, first_channel, block.values);
          position += skipped.frames;
          read_bytes(skipped.frames * frame_bytes);
          if (!skipped.complete()) {
            if (skipped.status != ReadStatus::kPastEnd) block.error = ShortReadText(skipped);
            block.last = true;
            break;
          }
        }
        if (!block.last) {
          const std::int64_t n =
              request.end_frame ? std::min(block_frames, *request.end_frame - next) : block_frames;
          const ReadResult got =
              n > 0 ? file.Read(next, n, request.channels, block.values) : ReadResult{};
          block.frames = got.frames;
          next += got.frames;
          position = next;
          read_bytes(got.frames * frame_bytes);
          const bool at_end = request.end_frame && next >= *request.end_frame;
          if (!got.complete()) {
            // A stream ends where its data ends; a file must hold every frame its size gave.
            const bool stream_end = stream && got.status == ReadStatus::kPastEnd;
            if (!stream_end) block.error = ShortReadText(got);
            block.last = true;
          } else if (at_end || n == 0) {
            block.last = true;
          }
        }
      } catch (const std::exception& e) {
        block.error = std::string("the samples could not be read: ") + e.what();
        block.last = true;
      }
      const bool last = block.last;
      if (!full.Push(std::move(block), stop) || last) return;
    }
  };

  PumpResult result;
  ThreadGroup reader;
  reader.Start(read);
  for (;;) {
    std::optional<Block> block = full.Pop(reader.stop_token());
    // Only a reader that threw stops before its last block; Join rethrows what it threw.
    if (!block) {
      result.error = "the samples could not be read";
      break;
    }
    bool taken = true;
    if (block->frames > 0) {
      taken = take(block->values.data(), block->frames);
      if (taken) result.frames += block->frames;
    }
    if (!taken) {
      result.error = "stopped";
      break;
    }
    if (block->last) {
      result.error = block->error;
      break;
    }
    empty.Push(std::move(*block), reader.stop_token());
  }
  reader.RequestStop();
  reader.Join();
  return result;
}

}  // namespace varlo::lib
