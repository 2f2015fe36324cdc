// Converted frames in memory the Python array takes over: allocated here, filled without
// the GIL, then handed to numpy without a copy, a capsule freeing it with the last view.
#pragma once

#include <pybind11/numpy.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace varlo::python {

class SampleBuffer {
 public:
  // Room for frames × channels float32 values; throws std::bad_alloc (MemoryError) when
  // there is not that much memory, std::length_error when the count is absurd.
  SampleBuffer(std::int64_t frames, std::size_t channels);
  SampleBuffer(const SampleBuffer&) = delete;
  SampleBuffer& operator=(const SampleBuffer&) = delete;
  ~SampleBuffer();

  std::span<float> values() { return {data_, values_}; }

  // The first `frames` frames as a C-contiguous (frames, channels) float32 array that owns
  // the memory from now on. Needs the GIL.
  pybind11::array_t<float> ToArray(std::int64_t frames) &&;

 private:
  float* data_ = nullptr;
  std::size_t values_ = 0;
  std::size_t channels_ = 0;
};

}  // namespace varlo::python
