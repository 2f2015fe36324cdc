#include "convert/byte_source.hpp"

#include <algorithm>
#include <cstring>

namespace varlo::convert {

std::size_t MemorySource::Read(std::span<std::uint8_t> buffer) {
  const std::size_t count = std::min(buffer.size(), bytes_.size() - position_);
  if (count > 0) std::memcpy(buffer.data(), bytes_.data() + position_, count);
  position_ += count;
  return count;
}

}  // namespace varlo::convert
