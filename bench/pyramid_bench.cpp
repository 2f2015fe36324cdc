// The pyramid of `varlo serve` built over a file beside the plain read loop over the same
// file (plain_read_loop.hpp), in one process, taking turns, the best of each.
// Usage: varlo_pyramid_bench FILE RUNS
// Prints "read_seconds R build_seconds B pyramid_bytes P".
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "bench/plain_read_loop.hpp"
#include "convert/age_file.hpp"
#include "lib/pyramid.hpp"

namespace {

template <typename Pass>
double Seconds(Pass pass) {
  const auto start = std::chrono::steady_clock::now();
  pass();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE RUNS\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  const long runs = std::strtol(argv[2], nullptr, 10);
  double read = 1e9, build = 1e9;
  std::size_t bytes = 0;
  for (long run = 0; run < runs; ++run) {
    bool read_ok = true, build_ok = true;
    read = std::min(read, Seconds([&] { read_ok = varlo::bench::ReadWholeFile(path) > 0; }));
    build = std::min(build, Seconds([&] {
                       varlo::AgeFile file = varlo::AgeFile::Open(path);
                       varlo::lib::Pyramid pyramid;
                       build_ok = varlo::lib::Pyramid::Build(file, pyramid).complete();
                       bytes = pyramid.bytes();
                     }));
    if (!read_ok || !build_ok) {
      std::fprintf(stderr, "%s: cannot be read whole\n", path);
      return 1;
    }
  }
  std::printf("read_seconds %.6f build_seconds %.6f pyramid_bytes %zu\n", read, build, bytes);
  return 0;
}
