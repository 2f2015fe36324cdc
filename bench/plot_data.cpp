// Writes the two files `varlo plot` is timed on: 16 channels of 24-bit integers, 1 GiB and
// 10 MiB, every channel a sawtooth over the whole 24-bit range with a period of 128 frames.
// Every pixel column of a default plot holds more than a period of either file, so both
// pictures are the same full bands and cost the same to draw: the difference of the two
// plots' times is the pass over the extra samples alone. Files already there are kept.
// Usage: varlo_plot_data DIR
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "age/age_writer.hpp"
#include "bytes/le_bytes.hpp"

namespace {

constexpr std::size_t kChannels = 16;
constexpr std::size_t kPeriod = 128;

bool Write(const std::string& path, std::size_t mebibytes) {
  const std::size_t bytes = mebibytes << 20;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && static_cast<std::size_t>(info.st_size) == bytes) {
    return true;
  }
  varlo::age::HeaderSpec spec;
  spec.channel_count = static_cast<std::int8_t>(kChannels);
  spec.free_text = "plot benchmark: sawtooth";
  const varlo::age::HeaderBytes header = varlo::age::EncodeHeader(spec);
  // One period of frames, written over and over.
  std::vector<std::uint8_t> period(kPeriod * kChannels * 4);
  for (std::size_t f = 0; f < kPeriod; ++f) {
    const auto code = static_cast<std::int32_t>((f * 131072) - 8388608);
    for (std::size_t c = 0; c < kChannels; ++c) {
      varlo::store_u32_le(&period[(f * kChannels + c) * 4],
                          static_cast<std::uint32_t>(code) & 0x00FFFFFFu);
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  bool ok = file && std::fwrite(header.data(), 1, header.size(), file) == header.size();
  for (std::size_t left = bytes - header.size(); ok && left > 0;) {
    const std::size_t n = std::min(left, period.size());
    ok = std::fwrite(period.data(), 1, n, file) == n;
    left -= n;
  }
  if (file && std::fclose(file) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  for (const std::size_t mebibytes : {std::size_t{1024}, std::size_t{10}}) {
    const std::string path = dir + "/plot-16ch-" + std::to_string(mebibytes) + "MiB.age";
    if (!Write(path, mebibytes)) return 1;
    std::printf("%s\n", path.c_str());
  }
  return 0;
}
