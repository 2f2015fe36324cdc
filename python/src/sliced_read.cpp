/*
 * Turns one request for a run of frames into several reads at once and joins their outcomes into a
 * single ReadResult. Read takes the number of slices from SliceCount, has OpenHelpers supply a
 * duplicate reader for each slice but the first, and reads slice 0 itself through the main reader.
 * The helpers stay in the object, so a later call opens only those it still lacks. If one slice is
 * enough or the helpers cannot be had, the main reader serves the whole request.
 */
#include "sliced_read.hpp"

#include <algorithm>
#include <thread>

namespace varlo::python {

int SlicedReader::SliceCount(std::int64_t count, std::span<const int> channels,
                             std::size_t out_values, int max_threads) const {
  // An empty list counts as all channels of the file. The room check below divides out_values
  // instead of multiplying count, so a huge count cannot overflow, and the zero test before it
  // guards the division.
  const std::size_t selected =
      channels.empty() ? static_cast<std::size_t>(main_.channel_count()) : channels.size();
  // Requests the reader refuses, and streams, which are read front to back, go to it whole.
  if (main_.streaming() || count <= 0 || selected == 0 ||
      static_cast<std::uint64_t>(count) > out_values / selected) {
    return 1;
  }
  const std::int64_t bytes = count * static_cast<std::int64_t>(main_.frame_bytes());
  // hardware_concurrency may answer 0 when the number is unknown, hence the floor of 1.
  const auto cores = static_cast<std::int64_t>(std::max(1u, std::thread::hardware_concurrency()));
  // With 100 MiB of frames, 8 cores and max_threads 4 this is min(6, 8, 4) = 4 slices. count is at
  // least 1 here, so the clamp's bounds are in order.
  return static_cast<int>(std::clamp<std::int64_t>(
      std::min({bytes / kSliceBytes, cores, std::int64_t{max_threads}}), 1, count));
}

bool SlicedReader::OpenHelpers(std::size_t count) {
  while (helpers_.size() < count) {
    convert::AgeFile helper = main_.Duplicate();
    // One unfit duplicate drops the earlier helpers too, so the next call that needs any starts
    // again from none.
    if (!helper.ok() || helper.header_bytes() != main_.header_bytes() ||
        helper.file_size() != main_.file_size()) {
      helpers_.clear();
      return false;
    }
    helpers_.push_back(std::move(helper));
  }
  return true;
}

convert::ReadResult SlicedReader::Read(std::int64_t first, std::int64_t count,
                                       std::span<const int> channels, std::span<float> out,
                                       int max_threads) {
  const int slices = SliceCount(count, channels, out.size(), max_threads);
  if (slices <= 1 || !OpenHelpers(static_cast<std::size_t>(slices - 1))) {
    return main_.Read(first, count, channels, out);
  }
  const std::size_t selected =
      channels.empty() ? static_cast<std::size_t>(main_.channel_count()) : channels.size();
  // Rounding down spreads the remainder without gaps: first 100, count 10 and 3 slices begin at
  // 100, 103 and 106, and begin(3) is 110, the end.
  const auto begin = [&](int slice) { return first + count * slice / slices; };
  const auto read_slice = [&](convert::AgeFile& reader, int slice) {
    const std::int64_t from = begin(slice);
    // Counted in floats: with two channels, a slice starting 3 frames in writes from float 6.
    const auto offset = static_cast<std::size_t>(from - first) * selected;
    return reader.Read(from, begin(slice + 1) - from, channels, out.subspan(offset));
  };

  std::vector<convert::ReadResult> results(static_cast<std::size_t>(slices));
  {
    // Declared after the results: the threads are joined before the results go, even when
    // starting one of them throws.
    std::vector<std::jthread> threads;
    for (int slice = 1; slice < slices; ++slice) {
      // slice is captured by value because the loop changes it while the threads run. Each thread
      // writes only its own element of results, which is already at full size.
      threads.emplace_back([&, slice] {
        results[static_cast<std::size_t>(slice)] =
            read_slice(helpers_[static_cast<std::size_t>(slice - 1)], slice);
      });
    }
    results[0] = read_slice(main_, 0);
  }
  // The frames count up to the first slice that came up short; that slice says why.
  convert::ReadResult combined;
  // Frames after a gap are not counted: if slices of 3, 3 and 4 frames give 3, 2 and 4, and the
  // second is not complete, the answer is 5.
  for (const convert::ReadResult& result : results) {
    combined.frames += result.frames;
    if (!result.complete()) {
      combined.status = result.status;
      combined.error = result.error;
      combined.system = result.system;
      break;
    }
  }
  return combined;
}

}  // namespace varlo::python
