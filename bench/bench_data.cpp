// Writes the benchmark files that are not there yet. Usage: varlo_bench_data DIR MIB NCH...
// Each channel count gets an integer-mode and a float-mode AGE file of MIB mebibytes and a
// 24-bit WAV with the integer file's samples.
#include <cstdio>
#include <cstdlib>

#include "bench/bench_files.hpp"

int main(int argc, char** argv) {
  using varlo::bench::SampleMode;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s DIR MIB NCH...\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const auto mebibytes = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
  for (int i = 3; i < argc; ++i) {
    const auto nch = static_cast<std::size_t>(std::strtoul(argv[i], nullptr, 10));
    if (nch < 1 || nch > 16 || mebibytes == 0) {
      std::fprintf(stderr, "bad size or channel count\n");
      return 2;
    }
    for (SampleMode mode : {SampleMode::kInteger, SampleMode::kFloat}) {
      const std::string path = varlo::bench::AgeFilePath(dir, mode, nch, mebibytes);
      if (!varlo::bench::EnsureAgeFile(path, mode, nch, mebibytes)) return 1;
      std::printf("%s\n", path.c_str());
    }
    const std::string wav = varlo::bench::WavFilePath(dir, nch, mebibytes);
    if (!varlo::bench::EnsureWavFile(wav, nch, mebibytes)) return 1;
    std::printf("%s\n", wav.c_str());
  }
  return 0;
}
