// Writes a campaign for `varlo scan` to survey: COUNT small AGE files in DIR from three
// recorders taking turns, one channel at 125 samples per second, two seconds each, every
// recorder's files back to back but for a second's gap after every hundredth, named
// c00000.dat, c00001.dat, ... Files already there are left as they are.
// Usage: varlo_campaign_files DIR COUNT
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "age/age_writer.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR COUNT\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  constexpr int kFrames = 250;
  std::filesystem::create_directories(dir);
  const std::vector<std::uint8_t> samples(kFrames * 4, 0);
  for (long i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/c%05ld.dat", i);
    const std::string path = dir + name;
    if (std::filesystem::exists(path)) continue;
    const long turn = i / 3;
    const long seconds = 2 * turn + turn / 100;
    varlo::age::HeaderSpec spec;
    spec.interval_code = 4;  // 8 ms, 125 samples per second
    spec.channel_count = 1;
    spec.id_number = static_cast<std::uint16_t>(3000 + i % 3);
    spec.day = static_cast<std::int16_t>(1 + seconds / 86400);
    spec.hour = static_cast<std::int16_t>(seconds / 3600 % 24);
    spec.minute = static_cast<std::int16_t>(seconds / 60 % 60);
    spec.second = static_cast<std::int16_t>(seconds % 60);
    const varlo::age::HeaderBytes header = varlo::age::EncodeHeader(spec);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || std::fwrite(header.data(), 1, header.size(), file) != header.size() ||
        std::fwrite(samples.data(), 1, samples.size(), file) != samples.size() ||
        std::fclose(file) != 0) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
