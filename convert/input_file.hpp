// An existing file opened for reading as a plain byte stream. Sizes are 64-bit on every
// platform, so files of 2 GiB and more are measured and read to their end.
#pragma once

#include <string>

#include "convert/byte_source.hpp"

namespace varlo::convert {

class InputFile final : public ByteSource {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() override { Close(); }

  // Opens an existing file read-only; never creates one. False when it cannot be opened.
  bool Open(const std::string& path);
  void Close();
  bool is_open() const;

  std::size_t Read(std::span<std::uint8_t> buffer) override;
  std::optional<std::int64_t> Size() override;

 private:
#if defined(_WIN32)
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace varlo::convert
