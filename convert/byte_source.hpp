// A readable byte stream: an open AGE file, a pipe, or an image in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace varlo::convert {

// What kind of thing a source reads, decided once when it is opened.
enum class SourceKind {
  kRegular,    // a file of known size that can be read at any offset
  kStream,     // a pipe, a FIFO, a character device or a socket: read once, front to back
  kDirectory,  // a directory: nothing to read
  kOther,      // anything else the system offers (a block device, ...): not read
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Reads up to buffer.size() bytes from the current position; answers how many arrived.
  // Fewer than asked means the end of the data or a read error (see read_error()).
  virtual std::size_t Read(std::span<std::uint8_t> buffer) = 0;
  // The total size in bytes, or nullopt when it cannot be taken.
  virtual std::optional<std::int64_t> Size() = 0;
  virtual SourceKind kind() const { return SourceKind::kRegular; }
  // Moves the position to `offset` bytes from the start; false where the source cannot.
  virtual bool Seek(std::int64_t /*offset*/) { return false; }
  // Why the last short read came up short when it was not the end of the data; empty for
  // the end of the data.
  virtual std::string read_error() const { return {}; }
  // The system's code for that error; empty where the source has none.
  virtual std::error_code read_code() const { return {}; }
  // Another source of the same bytes, with a position of its own that neither source's
  // reads move for the other, so that each may be read on a thread of its own. nullptr
  // where the source cannot be shared.
  virtual std::unique_ptr<ByteSource> Duplicate() const { return nullptr; }
};

// A byte image held by the caller.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::optional<std::int64_t> Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  bool Seek(std::int64_t offset) override;

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace varlo::convert
