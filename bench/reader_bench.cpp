/*
 * Measures how fast AgeFile::Read delivers one file in three access patterns, and how fast a bare
 * read() loop fills a buffer, as the bound on the whole-file pattern. The bodies run only after
 * RegisterReaderBenchmarks has handed them to the benchmark library with the path. Each body opens
 * the file, passes it through Usable before using its frame count, and allocates its buffer ahead
 * of the timed loop. A refused file or a short read ends the benchmark with an error, so no figure
 * stands for partial work.
 */
#include "bench/reader_bench.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/age_file.hpp"

namespace varlo::bench {
namespace {

using convert::AgeFile;
using convert::ReadResult;

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kWindowChannels = 3;
constexpr int kWindowsPerPass = 2000;

// Whether the file can be read; a refused or empty one stops the benchmark.
bool Usable(benchmark::State& state, const AgeFile& file) {
  // The count is optional, so it is tested before it is dereferenced; an accepted stream has no
  // count and is turned away here too.
  if (file.ok() && file.frames() && *file.frames() > 0) return true;
  std::string message = "the reader refuses the file: ";
  message.append(file.reason());
  state.SkipWithError(message.c_str());
  return false;
}

// Sample bytes of whole frames, header excluded: 1000 frames of 16 channels at 4 bytes a sample
// are 64000 bytes.
std::int64_t FileBytesOf(const AgeFile& file, std::int64_t frames) {
  return frames * static_cast<std::int64_t>(file.frame_bytes());
}

void BM_ReaderWhole(benchmark::State& state, const std::string& path) {
  AgeFile file = AgeFile::Open(path);
  if (!Usable(state, file)) return;
  const std::int64_t frames = *file.frames();
  // Allocated and touched once: the pages are the caller's, not the reader's, cost.
  std::vector<float> out(static_cast<std::size_t>(frames) *
                         static_cast<std::size_t>(file.channel_count()));
  for (auto _ : state) {
    file = AgeFile::Open(path);  // each pass opens the file, as the read loop does
    // The frame count and the buffer still come from the first open, so a file that has shrunk
    // since shows up as an incomplete read below.
    if (!Usable(state, file)) return;
    // An empty channel list asks for every channel in file order, which the reader puts straight
    // into this buffer and converts there.
    const ReadResult got = file.Read(0, frames, {}, out);
    if (!got.complete()) {
      state.SkipWithError("the whole-file read came up short");
      return;
    }
    // These two calls make the compiler treat the samples as used, so the work that stores them
    // cannot be dropped.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          FileBytesOf(file, frames));
}

// What bounds the whole-file read: the plain read() of the same file into the same buffer,
// a quarter mebibyte a call, as the reader reads it, without converting anything.
void BM_ReadIntoWholeBuffer(benchmark::State& state, const std::string& path) {
  // Opened only to learn the sizes; the timed loop reads through its own descriptor.
  AgeFile file = AgeFile::Open(path);
  if (!Usable(state, file)) return;
  const std::int64_t frames = *file.frames();
  const std::size_t bytes = static_cast<std::size_t>(FileBytesOf(file, frames));
  std::vector<std::uint8_t> out(bytes);
  constexpr std::size_t kCall = std::size_t{1} << 18;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t done = 0;
    // Starts behind the header so that the bytes match those AgeFile counts. A failed open or seek
    // leaves done at 0, which the check after the loop reports.
    if (fd >= 0 && ::lseek(fd, static_cast<off_t>(age::kHeaderSize), SEEK_SET) >= 0) {
      while (done < bytes) {
        // read() may return less than asked, so the next call continues at done; the minimum keeps
        // the last call inside the buffer.
        const ssize_t got = ::read(fd, out.data() + done, std::min(kCall, bytes - done));
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
      }
    }
    // Closed before the length check, so the early return does not leak the descriptor.
    if (fd >= 0) ::close(fd);
    if (done != bytes) {
      state.SkipWithError("the plain read came up short");
      return;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(bytes));
}

void BM_ReaderChunks(benchmark::State& state, const std::string& path) {
  AgeFile file = AgeFile::Open(path);
  if (!Usable(state, file)) return;
  const std::int64_t frames = *file.frames();
  // Rounded down to whole frames: three channels make 12-byte frames, so a chunk is 87381 frames
  // and leaves 4 bytes of the buffer unused.
  const auto chunk_frames = static_cast<std::int64_t>(kChunkBytes / file.frame_bytes());
  std::vector<float> out(kChunkBytes / sizeof(float));
  for (auto _ : state) {
    file = AgeFile::Open(path);  // each pass opens the file, as the read loop does
    if (!Usable(state, file)) return;
    for (std::int64_t first = 0; first < frames; first += chunk_frames) {
      // The last chunk is cut to the frames left, since a request past the end would not come back
      // complete.
      const ReadResult got = file.Read(first, std::min(chunk_frames, frames - first), {}, out);
      if (!got.complete()) {
        state.SkipWithError("a chunk came up short");
        return;
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          FileBytesOf(file, frames));
}

// Three distinct channels in a random order and a random first frame for each window, from
// a fixed sequence so that every run reads the same windows.
struct WindowPicker {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  // The multiplication wraps modulo 2^64. The shift drops the low bits, which repeat soonest in
  // such a generator, and keeps 31. The bound must not be zero.
  std::uint64_t Next(std::uint64_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return (state >> 33) % bound;
  }
};

void BM_ReaderWindows(benchmark::State& state, const std::string& path) {
  AgeFile file = AgeFile::Open(path);
  if (!Usable(state, file)) return;
  const std::int64_t frames = *file.frames();
  const auto nch = static_cast<std::uint64_t>(file.channel_count());
  // One second of frames, with the fraction of the rate dropped; 1000 frames when the interval
  // code gives no rate.
  const auto window = static_cast<std::int64_t>(file.sample_rate().value_or(1000.0));
  // With fewer than three channels the search for distinct ones below would not end, and with
  // fewer frames than a window no first frame would exist.
  if (nch < kWindowChannels || frames < window) {
    state.SkipWithError("the file is too small for three-channel one-second windows");
    return;
  }
  std::vector<float> out(static_cast<std::size_t>(window) * kWindowChannels);
  // Made once for all iterations, so later passes continue the sequence instead of repeating the
  // same windows.
  WindowPicker picker;
  std::int64_t windows = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWindowsPerPass; ++i) {
      std::array<int, kWindowChannels> channels{};
      for (std::size_t j = 0; j < kWindowChannels; ++j) {
        bool repeat = true;
        while (repeat) {
          // Channel numbers start at 1; a number already drawn for this window is drawn again.
          channels[j] = static_cast<int>(picker.Next(nch)) + 1;
          repeat = false;
          for (std::size_t k = 0; k < j; ++k) repeat = repeat || channels[k] == channels[j];
        }
      }
      // With 10000 frames and a window of 1000, the first frame runs from 0 to 9000, and the last
      // window ends exactly at the file's end.
      const auto first =
          static_cast<std::int64_t>(picker.Next(static_cast<std::uint64_t>(frames - window + 1)));
      const ReadResult got = file.Read(first, window, channels, out);
      if (!got.complete()) {
        state.SkipWithError("a window came up short");
        return;
      }
      benchmark::DoNotOptimize(out.data());
      benchmark::ClobberMemory();
      ++windows;
    }
  }
  // Counts all channels of the frames spanned, not just the three delivered.
  state.SetBytesProcessed(windows * FileBytesOf(file, window));
  state.counters["windows_per_second"] =
      benchmark::Counter(static_cast<double>(windows), benchmark::Counter::kIsRate);
}

}  // namespace

void RegisterReaderBenchmarks(const std::string& path) {
  // Opened just for the channel count in the names; a refused file is still registered, and each
  // body reports the refusal itself.
  const int nch = AgeFile::Open(path).channel_count();
  // Names joined by append: operator+ on a literal trips a false -Wrestrict in g++ 12 at -O3.
  const auto name = [nch](const char* kind) {
    std::string text = "Reader/";
    text.append(kind).append("/").append(std::to_string(nch)).append("ch");
    return text;
  };
  // Wall-clock time includes the waiting inside reads, which processor time would leave out.
  const auto setup = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
  };
  setup(benchmark::RegisterBenchmark(name("whole").c_str(), BM_ReaderWhole, path));
  setup(
      benchmark::RegisterBenchmark(name("read-into-whole").c_str(), BM_ReadIntoWholeBuffer, path));
  setup(benchmark::RegisterBenchmark(name("chunks").c_str(), BM_ReaderChunks, path));
  setup(benchmark::RegisterBenchmark(name("windows").c_str(), BM_ReaderWindows, path));
}

}  // namespace varlo::bench
