// A readable byte stream with a size: an open AGE file, or an image in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace varlo::convert {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buffer.size() bytes from the current position; answers how many arrived.
  // Fewer than asked means the end of the data or a read error.
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
  // The total size in bytes, or nullopt when it cannot be taken.
  virtual std::optional<std::int64_t> Size() = 0;
};

// A byte image held by the caller.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::optional<std::int64_t> Size() override { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace varlo::convert
