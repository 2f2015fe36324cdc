// A file opened for reading: a regular file read at any offset, or a pipe, FIFO or device
// read once as a stream. Sizes and offsets are 64-bit on every platform, so files of 2 GiB
// and more are measured and read to their end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "convert/byte_source.hpp"

namespace varlo::convert {

class InputFile final : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override { Close(); }

  // Opens an existing file read-only; never creates one. False when it cannot be opened,
  // and open_error() says why.
  bool Open(const std::string& path);
  void Close();
  // Asked when a signal interrupts a read (see OpenOptions::end_read_on_signal); true ends
  // the read there, short, with the interruption as its read_error().
  void EndReadOnSignal(std::function<bool()> ask) { end_read_on_signal_ = std::move(ask); }

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::optional<std::int64_t> Size() override;
  SourceKind kind() const override { return kind_; }
  bool Seek(std::int64_t offset) override;
  std::string read_error() const override { return read_error_; }
  std::error_code read_code() const override { return read_code_; }
  const std::string& open_error() const { return open_error_; }
  // The system's code for why Open failed: an errno, or a Windows error.
  std::error_code open_code() const { return open_code_; }
#if !defined(_WIN32)
  // A regular file's descriptor duplicated, read with positioned reads at an offset of its
  // own: the descriptors share one file offset, which this one never moves.
  std::unique_ptr<ByteSource> Duplicate() const override;
#endif

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
  bool positioned_ = false;  // reads with pread at offset_, leaving the shared offset alone
  std::int64_t offset_ = 0;
#endif
  SourceKind kind_ = SourceKind::kOther;
  std::string open_error_;
  std::error_code open_code_;
  std::string read_error_;
  std::error_code read_code_;
  std::function<bool()> end_read_on_signal_;
};

}  // namespace varlo::convert
