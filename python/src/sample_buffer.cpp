#include "sample_buffer.hpp"

#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace py = pybind11;

namespace varlo::python {
namespace {

// A cache line: the kernels' vector stores and numpy's own loops like it.
constexpr std::size_t kAlignment = 64;

}  // namespace

SampleBuffer::SampleBuffer(std::int64_t frames, std::size_t channels) : channels_(channels) {
  constexpr auto kMaxValues = std::numeric_limits<std::size_t>::max() / (2 * sizeof(float));
  if (frames < 0 || channels == 0 || static_cast<std::uint64_t>(frames) > kMaxValues / channels) {
    throw std::length_error("too many frames for one buffer");
  }
  values_ = static_cast<std::size_t>(frames) * channels;
  // aligned_alloc wants a multiple of the alignment, and an empty read still gets a buffer
  // of its own for the array to own.
  const std::size_t bytes = (values_ * sizeof(float) / kAlignment + 1) * kAlignment;
  data_ = static_cast<float*>(std::aligned_alloc(kAlignment, bytes));
  if (data_ == nullptr) throw std::bad_alloc();
}

SampleBuffer::~SampleBuffer() {
  std::free(data_);
}

py::array_t<float> SampleBuffer::ToArray(std::int64_t frames) && {
  float* memory = data_;
  py::capsule owner(memory, [](void* owned) { std::free(owned); });
  data_ = nullptr;  // the capsule owns it now, even if making the array fails
  const auto rows = static_cast<py::ssize_t>(frames);
  const auto columns = static_cast<py::ssize_t>(channels_);
  const auto row_bytes = static_cast<py::ssize_t>(channels_ * sizeof(float));
  return py::array_t<float>({rows, columns}, {row_bytes, static_cast<py::ssize_t>(sizeof(float))},
                            memory, owner);
}

}  // namespace varlo::python
