/*
 * Serves reads from a byte image the caller holds, copying from a position that Seek sets and Read
 * advances.
 */
#include "convert/byte_source.hpp"

#include <algorithm>
#include <cstring>

namespace varlo::convert {

std::size_t MemorySource::Read(std::span<std::uint8_t> buffer) {
  // The position is clamped first, so one past the end leaves 0 bytes instead of wrapping the
  // unsigned subtraction.
  const std::size_t left = bytes_.size() - std::min(position_, bytes_.size());
  const std::size_t count = std::min(buffer.size(), left);
  if (count > 0) std::memcpy(buffer.data(), bytes_.data() + position_, count);
  position_ += count;
  return count;
}

bool MemorySource::Seek(std::int64_t offset) {
  if (offset < 0) return false;
  position_ = static_cast<std::size_t>(offset);  // past the end reads nothing
  return true;
}

}  // namespace varlo::convert
