// The plain loops that `varlo scan` and `varlo plot` are measured against, as processes of
// their own like the tool:
//   varlo_plain_reads headers DIR   opens each file of DIR and reads its 2048-byte header
//   varlo_plain_reads file FILE     reads FILE front to back in 256 KiB pieces
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/plain_read_loop.hpp"

namespace {

long ReadHeaders(const char* dir) {
  std::vector<char> header(2048);
  long read = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (::read(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size())) ++read;
    ::close(fd);
  }
  return read;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "headers") == 0) {
    std::printf("headers %ld\n", ReadHeaders(argv[2]));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "file") == 0) {
    std::printf("bytes %lld\n", varlo::bench::ReadWholeFile(argv[2]));
    return 0;
  }
  std::fprintf(stderr, "usage: %s headers DIR | file FILE\n", argv[0]);
  return 2;
}
