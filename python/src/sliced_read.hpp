// A large read split into slices of frames that separate readers of the same file read at
// once, each on a thread of its own. Copying from the page cache and touching a new buffer
// cost more than the conversion; spread over a few cores, a gigabyte arrives in a fraction
// of the time one thread takes. Each reader converts with the same kernels, so the bits do
// not depend on the split.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/age_file.hpp"

namespace varlo::python {

class SlicedReader {
 public:
  // `main` is the reader the file was opened with; it stays the caller's.
  SlicedReader(convert::AgeFile& main, std::string path) : main_(main), path_(std::move(path)) {}

  // As AgeFile::Read, on up to max_threads threads, one per kSliceBytes of the file at
  // least. Not for two threads at once.
  convert::ReadResult Read(std::int64_t first, std::int64_t count, std::span<const int> channels,
                           std::span<float> out, int max_threads);

  static constexpr std::int64_t kSliceBytes = std::int64_t{16} << 20;
  static constexpr int kDefaultThreads = 4;

 private:
  int SliceCount(std::int64_t count, std::span<const int> channels, std::size_t out_values,
                 int max_threads) const;
  // Readers of the same path for every slice but the first; false when the path no longer
  // names the file the main reader has (same header, same size).
  bool OpenHelpers(std::size_t count);

  convert::AgeFile& main_;
  std::string path_;
  std::vector<convert::AgeFile> helpers_;
};

}  // namespace varlo::python
