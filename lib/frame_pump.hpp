// Reading and writing at once: a thread of its own reads blocks of frames through the
// reader into a few buffers while the caller's thread hands the blocks, in order, to
// whatever stores them. Memory is those buffers, whatever the file's size.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "convert/age_file.hpp"

namespace varlo::lib {

struct PumpResult {
  std::int64_t frames = 0;  // frames handed on
  std::string error;        // why the frames stopped before the end; empty when they did not
  bool ok() const { return error.empty(); }
};

struct PumpRequest {
  std::span<const int> channels;  // 1-based, in output order
  std::int64_t first_frame = 0;
  std::optional<std::int64_t> end_frame;  // exclusive; nullopt: to the end of a stream
  std::int64_t block_frames = 1;
};

// Reads frames first_frame .. end_frame - 1 and calls take(block, frames) for each block;
// take answers false to stop (its own error is then the caller's). A stream is read from
// where it stands: frames before first_frame are read and dropped. `read_bytes` learns the
// input bytes behind each block, for a progress bar.
PumpResult PumpFrames(AgeFile& file, const PumpRequest& request,
                      const std::function<bool(const float*, std::int64_t)>& take,
                      const std::function<void(std::int64_t)>& read_bytes);

}  // namespace varlo::lib
