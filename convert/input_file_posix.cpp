#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "convert/input_file.hpp"

namespace varlo::convert {

bool InputFile::Open(const std::string& path) {
  Close();
  // Opened without blocking so that a named pipe without a writer cannot stall the import
  // in open(); reads then block as usual, and such a pipe reads as empty.
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return false;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    Close();
    return false;
  }
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool InputFile::is_open() const {
  return fd_ >= 0;
}

std::size_t InputFile::Read(std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  while (fd_ >= 0 && total < buffer.size()) {
    const ssize_t got = ::read(fd_, buffer.data() + total, buffer.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of file or an I/O error: the caller sees the short count
    total += static_cast<std::size_t>(got);
  }
  return total;
}

std::optional<std::int64_t> InputFile::Size() {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

}  // namespace varlo::convert
