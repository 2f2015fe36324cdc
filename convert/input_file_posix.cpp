#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "convert/input_file.hpp"

namespace varlo::convert {
namespace {

SourceKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return SourceKind::kRegular;
  if (S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode)) return SourceKind::kStream;
  if (S_ISDIR(mode)) return SourceKind::kDirectory;
  return SourceKind::kOther;
}

}  // namespace

bool InputFile::Open(const std::string& path) {
  Close();
  open_error_.clear();
  // Opened without blocking so that a named pipe without a writer cannot stall the import
  // in open(); reads then block as usual, and such a pipe reads as empty.
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    open_error_ = std::strerror(errno);
    return false;
  }
  struct stat info {};
  const int flags = ::fcntl(fd_, F_GETFL);
  if (::fstat(fd_, &info) != 0 || flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    open_error_ = std::strerror(errno);
    Close();
    return false;
  }
  kind_ = KindOf(info.st_mode);
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  kind_ = SourceKind::kOther;
  read_error_.clear();
}

std::size_t InputFile::Read(std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  while (fd_ >= 0 && total < buffer.size()) {
    const ssize_t got = ::read(fd_, buffer.data() + total, buffer.size() - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) read_error_ = std::strerror(errno);
    if (got <= 0) break;  // end of file or an I/O error: the caller sees the short count
    total += static_cast<std::size_t>(got);
  }
  return total;
}

std::optional<std::int64_t> InputFile::Size() {
  struct stat info {};
  if (fd_ < 0 || kind_ != SourceKind::kRegular || ::fstat(fd_, &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

bool InputFile::Seek(std::int64_t offset) {
  if (fd_ < 0 || kind_ != SourceKind::kRegular || offset < 0) return false;
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

}  // namespace varlo::convert
