// Runs one conversion kernel over one 2000-frame piece a given number of times, for
// instruction counts under callgrind: the difference between two repeat counts, divided by
// the samples converted, is the kernel's instructions per sample, free of start-up cost.
// Usage: varlo_kernel_count scalar|sse2|avx2|avx512 NCH REPEATS
//        varlo_kernel_count paths   (the paths this processor runs, scalar first, best last)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_words.hpp"
#include "convert/sample_scale.hpp"

int main(int argc, char** argv) {
  using varlo::convert::KernelPath;
  if (argc == 2 && std::strcmp(argv[1], "paths") == 0) {
    for (KernelPath p : varlo::convert::AvailableKernelPaths()) {
      std::printf("%s\n", varlo::convert::KernelPathName(p));
    }
    return 0;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s scalar|sse2|avx2|avx512 NCH REPEATS, or %s paths\n", argv[0],
                 argv[0]);
    return 2;
  }
  KernelPath path = KernelPath::kScalar;
  bool known = false;
  for (KernelPath p : varlo::convert::AvailableKernelPaths()) {
    if (std::strcmp(argv[1], varlo::convert::KernelPathName(p)) == 0) {
      path = p;
      known = true;
    }
  }
  const long nch = std::strtol(argv[2], nullptr, 10);
  const long repeats = std::strtol(argv[3], nullptr, 10);
  if (!known || nch < 1 || nch > 16 || repeats < 0) {
    std::fprintf(stderr, "unknown or unavailable path, or bad counts\n");
    return 2;
  }
  const std::size_t words = static_cast<std::size_t>(nch) * 2000;
  const std::vector<std::uint8_t> in = varlo::bench::PieceBytes(words);
  std::vector<std::uint8_t> out(in.size());
  const varlo::convert::FactorPattern factors =
      varlo::bench::BenchFactors(static_cast<std::size_t>(nch));
  for (long r = 0; r < repeats; ++r) {
    varlo::convert::ConvertWordsWith(path, in.data(), out.data(), words, factors);
  }
  unsigned checksum = 0;
  for (std::uint8_t b : out) checksum = checksum * 31 + b;
  std::printf("%u\n", checksum);
  return 0;
}
