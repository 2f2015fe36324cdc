// A large read split into slices of frames that separate readers of the same open file read
// at once, each on a thread of its own. Copying from the page cache and touching a new buffer
// cost more than the conversion; spread over a few cores, a gigabyte arrives in a fraction
// of the time one thread takes. Each reader converts with the same kernels, so the bits do
// not depend on the split.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "convert/age_file.hpp"

namespace varlo::python {

class SlicedReader {
 public:
  // `main` is the reader the file was opened with; it stays the caller's.
  explicit SlicedReader(convert::AgeFile& main) : main_(main) {}

  // As AgeFile::Read, on up to max_threads threads, one per kSliceBytes of the file at
  // least. Not for two threads at once.
  convert::ReadResult Read(std::int64_t first, std::int64_t count, std::span<const int> channels,
                           std::span<float> out, int max_threads);

  static constexpr std::int64_t kSliceBytes = std::int64_t{16} << 20;
  static constexpr int kDefaultThreads = 4;

 private:
  int SliceCount(std::int64_t count, std::span<const int> channels, std::size_t out_values,
                 int max_threads) const;
  // Readers for every slice but the first, of the file the main reader opened (its path may
  // name another file by now); false when they cannot be had or no longer see the same
  // file (the same header and size), so that the main reader reads alone.
  bool OpenHelpers(std::size_t count);

  convert::AgeFile& main_;
  std::vector<convert::AgeFile> helpers_;
};

}  // namespace varlo::python
