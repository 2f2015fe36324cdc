// The plain read loop the passes over a whole file are measured against (varlo plot's, the
// pyramid's build): the file front to back in 256 KiB pieces, nothing done with the bytes.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace varlo::bench {

// Answers the bytes read; -1 when the file cannot be opened.
inline long long ReadWholeFile(const char* path) {
  // Aligned as the tool's own buffers are: the system copies into a misaligned buffer at a
  // fraction of the speed on some processors.
  constexpr std::size_t kPiece = std::size_t{1} << 18;
  const std::unique_ptr<char, decltype(&std::free)> piece(
      static_cast<char*>(std::aligned_alloc(64, kPiece)), &std::free);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  long long total = 0;
  for (ssize_t got; (got = ::read(fd, piece.get(), kPiece)) > 0;) total += got;
  ::close(fd);
  return total;
}

}  // namespace varlo::bench
