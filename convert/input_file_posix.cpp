/*
 * Reads files through POSIX descriptors. Open takes the file's kind from fstat, and Size, Seek and
 * Duplicate then work for regular files only. An opened file is read with read() at the
 * descriptor's own offset, while a duplicate uses pread() at offset_, which Seek sets and Read
 * advances.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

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
  open_code_.clear();
  // Opened without blocking so that a named pipe without a writer cannot stall the import
  // in open(); reads then block as usual, and such a pipe reads as empty.
  do {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    open_code_ = std::error_code(errno, std::generic_category());
    open_error_ = std::strerror(open_code_.value());
    return false;
  }
  struct stat info {};
  const int flags = ::fcntl(fd_, F_GETFL);
  if (::fstat(fd_, &info) != 0 || flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    open_code_ = std::error_code(errno, std::generic_category());
    open_error_ = std::strerror(open_code_.value());
    // Comes after errno is saved, since close() may overwrite it; Close leaves open_error_ and
    // open_code_ for the caller.
    Close();
    return false;
  }
  kind_ = KindOf(info.st_mode);
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  positioned_ = false;
  offset_ = 0;
  kind_ = SourceKind::kOther;
  read_error_.clear();
  read_code_.clear();
}

std::unique_ptr<ByteSource> InputFile::Duplicate() const {
  if (fd_ < 0 || kind_ != SourceKind::kRegular) return nullptr;
  auto copy = std::make_unique<InputFile>();
  copy->fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy->fd_ < 0) return nullptr;
  copy->kind_ = kind_;
  // The copy starts at offset 0, wherever this file's position stands.
  copy->positioned_ = true;
  copy->end_read_on_signal_ = end_read_on_signal_;
  return copy;
}

std::size_t InputFile::Read(std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  // One call may bring less than asked, as pipes often do, so the loop goes on: of 5000 bytes
  // wanted, 4096 and then 904 make a full read.
  while (fd_ >= 0 && total < buffer.size()) {
    std::uint8_t* into = buffer.data() + total;
    const std::size_t wanted = buffer.size() - total;
    const ssize_t got =
        positioned_ ? ::pread(fd_, into, wanted,
                              static_cast<off_t>(offset_ + static_cast<std::int64_t>(total)))
                    : ::read(fd_, into, wanted);
    if (got < 0) {
      // Saved before the callback runs, which may change errno.
      const int error = errno;
      // An interrupted call is repeated unless the callback answers true; then the interruption is
      // recorded as the read error and the loop ends.
      if (error == EINTR && !(end_read_on_signal_ && end_read_on_signal_())) continue;
      read_code_ = std::error_code(error, std::generic_category());
      read_error_ = std::strerror(error);
    }
    if (got <= 0) break;  // end of file or an I/O error: the caller sees the short count
    total += static_cast<std::size_t>(got);
  }
  // Advances only by what arrived, so after a short read the next one continues at the first
  // missing byte.
  if (positioned_) offset_ += static_cast<std::int64_t>(total);
  return total;
}

std::optional<std::int64_t> InputFile::Size() {
  struct stat info {};
  if (fd_ < 0 || kind_ != SourceKind::kRegular || ::fstat(fd_, &info) != 0) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

bool InputFile::Seek(std::int64_t offset) {
  if (fd_ < 0 || kind_ != SourceKind::kRegular || offset < 0) return false;
  if (positioned_) {
    offset_ = offset;
    return true;
  }
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

}  // namespace varlo::convert
