// The plain read loop under wine, the yardstick for the plug-in under wine: reads a file
// with fread in pieces of a given size, a given number of times, and prints the seconds it
// took. Usage: fread_loop.exe FILE PIECE_BYTES REPEATS
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FILE PIECE_BYTES REPEATS\n", argv[0]);
    return 2;
  }
  const auto piece = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10));
  const long repeats = std::strtol(argv[3], nullptr, 10);
  if (piece == 0 || repeats < 0) return 2;
  std::vector<unsigned char> buffer(piece);
  LARGE_INTEGER frequency;
  LARGE_INTEGER start;
  LARGE_INTEGER end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  long long total = 0;
  for (long r = 0; r < repeats; ++r) {
    std::FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
      std::perror(argv[1]);
      return 1;
    }
    for (;;) {
      const std::size_t got = std::fread(buffer.data(), 1, piece, file);
      total += static_cast<long long>(got);
      if (got < piece) break;
    }
    std::fclose(file);
  }
  QueryPerformanceCounter(&end);
  const double seconds =
      static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
  std::printf("bytes %lld seconds %.6f\n", total, seconds);
  return 0;
}
