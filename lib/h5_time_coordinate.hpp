// The time coordinate of the HDF5 output (docs/h5-layout.md): every frame's time as a whole
// number of units after the recording's own start, and its chunks as they go into the file,
// shuffled and deflated as HDF5's shuffle and deflate filters store them, made ahead on
// threads of their own while the samples come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/recording_facts.hpp"
#include "lib/thread_group.hpp"

namespace varlo::lib {

// The coordinate counts from the recording's start (its frame 0, a whole second) in
// microseconds, in which every rate's period is whole (128 at 7812.5 per second): every
// frame's time is an exact integer for any year, where nanoseconds since 1970 in 64 bits end
// in 1677 and 2262. A period of no whole microseconds would count in nanoseconds.
struct TimeAxis {
  std::int64_t per_frame = 1;  // units from one frame to the next
  std::string units;           // CF: "microseconds since 2024-05-01T12:00:00Z"
};

TimeAxis MakeTimeAxis(const RecordingFacts& facts);

inline constexpr std::size_t kTimeValueBytes = sizeof(std::int64_t);
// The coordinate is an even progression that deflate shrinks 30 to 100 times (by the rate) at
// its fastest level; more effort gains little more.
inline constexpr int kTimeDeflateLevel = 1;

// The coordinate's chunks: they depend on nothing but their rows. Lane l makes chunks l,
// l + lanes, l + 2 lanes, ..., at most a couple ahead of the writer, who takes them in
// order; so the memory they take is the lanes' alone, whatever the file's length. A lane
// without a thread (the system had none to give) makes its chunks on the writer's thread
// when it takes them.
class TimeChunkMaker {
 public:
  // Chunks of `rows` values of the axis from frame `first_frame` on; `chunks` of them, or for
  // a stream nullopt (the lanes make on until the maker goes).
  TimeChunkMaker(const TimeAxis& axis, std::int64_t first_frame, std::size_t rows,
                 std::optional<std::size_t> chunks, std::size_t lanes);
  ~TimeChunkMaker();
  TimeChunkMaker(const TimeChunkMaker&) = delete;
  TimeChunkMaker& operator=(const TimeChunkMaker&) = delete;

  // Chunk `c`, the one after the last taken: waits for it. Empty when it could not be made
  // or is past the last.
  std::vector<std::uint8_t> Take(std::size_t c);

 private:
  struct Lane;
  void Make(std::size_t c, Lane& lane, std::vector<std::uint8_t>& out) const;

  const std::uint64_t step_;
  const std::uint64_t first_frame_;
  const std::size_t rows_;
  const std::optional<std::size_t> chunks_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  ThreadGroup threads_;  // last: the lanes end before what they use
};

}  // namespace varlo::lib
