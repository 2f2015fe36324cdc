// One AGE file opened for Python: the core's reader behind a lock, its refusals raised as
// exceptions, its reads made without the GIL into buffers numpy then owns.
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "convert/age_file.hpp"
#include "sliced_read.hpp"

namespace varlo::python {

// Options for opening a file from Python: a signal during a wait for a pipe gives Python's
// handlers their turn, and one that raised ends the read (RaisePendingSignal raises it).
convert::OpenOptions SignalAwareOptions();
// What a signal handler raised while a reader waited, before the reader's own outcome.
void RaisePendingSignal();

// The values of `out`, checked to be a writable C-contiguous float32 array of (at least
// `rows`, `channels`).
std::span<float> WritableRows(pybind11::array& out, std::int64_t rows, std::size_t channels);

class Reader {
 public:
  // Raises RefusedFile for a file the plug-in refuses, FileError for one the system does
  // not let us read.
  explicit Reader(std::string path);

  const std::string& path() const { return path_; }
  const convert::AgeFile& file() const { return file_; }

  // Frames first .. first + count - 1 of the channels (1-based; empty for all) in a new
  // array of (frames read, channels). Fewer frames than asked only at a stream's end. A
  // large read is spread over up to `threads` threads.
  pybind11::array_t<float> Read(std::int64_t first, std::int64_t count,
                                const std::vector<int>& channels, int threads);
  // The same into the first rows of `out`, a writable C-contiguous float32 array of
  // (at least count, channels); answers the frames read.
  std::int64_t ReadInto(std::int64_t first, std::int64_t count, const std::vector<int>& channels,
                        pybind11::array& out, int threads);

  // For a thread that runs without the GIL, beside others reading this file: as Read into
  // `out`, through a reader of its own where the file can be shared, else through this one
  // under its lock.
  convert::ReadResult ReadAside(std::int64_t first, std::int64_t count,
                                std::span<const int> channels, std::span<float> out);
  // Raises for a read that failed (with the GIL held); a complete one passes.
  void CheckResult(const convert::ReadResult& result) const;

 private:
  convert::ReadResult LockedRead(std::int64_t first, std::int64_t count,
                                 const std::vector<int>& channels, std::span<float> out,
                                 int threads);

  std::string path_;
  convert::AgeFile file_;
  SlicedReader sliced_{file_};
  // One reader is not for two threads at once, and the reads run without the GIL.
  std::mutex mutex_;
};

}  // namespace varlo::python
