#include "sample_buffer.hpp"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>

namespace py = pybind11;

namespace varlo::python {
namespace {

// A cache line: the kernels' vector stores and numpy's own loops like it.
constexpr std::size_t kAlignment = 64;
// Large buffers sit on huge-page boundaries and ask for huge pages, as numpy's own large
// arrays do: touching a gigabyte in 4 KiB pages costs more than converting it.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeFrom = 2 * kHugePage;

std::size_t RoundUp(std::size_t bytes, std::size_t unit) {
  return (bytes / unit + 1) * unit;
}

}  // namespace

SampleBuffer::SampleBuffer(std::int64_t frames, std::size_t channels) : channels_(channels) {
  constexpr auto kMaxValues = std::numeric_limits<std::size_t>::max() / (2 * sizeof(float));
  if (frames < 0 || channels == 0 || static_cast<std::uint64_t>(frames) > kMaxValues / channels) {
    throw std::length_error("too many frames for one buffer");
  }
  values_ = static_cast<std::size_t>(frames) * channels;
  // aligned_alloc wants a multiple of the alignment, and an empty read still gets a buffer
  // of its own for the array to own.
  const std::size_t wanted = values_ * sizeof(float);
  const bool huge = wanted >= kHugeFrom;
  const std::size_t alignment = huge ? kHugePage : kAlignment;
  const std::size_t bytes = RoundUp(wanted, alignment);
  data_ = static_cast<float*>(std::aligned_alloc(alignment, bytes));
  if (data_ == nullptr) throw std::bad_alloc();
  // Only advice: where the system has no huge pages the buffer works all the same.
  if (huge) ::madvise(data_, bytes, MADV_HUGEPAGE);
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
