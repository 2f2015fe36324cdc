// A program outside the project that reads an AGE file through the installed libvarlo: the
// file's rate and start, then the first second of channels 1 and 2 as float32 samples.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <varlo/convert/age_file.hpp>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: varlo_consumer FILE\n");
    return 2;
  }
  varlo::AgeFile file = varlo::AgeFile::Open(argv[1]);
  if (!file.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], file.reason().c_str());
    return 1;
  }
  const double rate = *file.sample_rate();  // every accepted file has one
  std::printf("%d channels at %g Hz, start %lld s since 1970\n", file.channel_count(), rate,
              static_cast<long long>(file.start_seconds()));

  const auto frames = static_cast<std::int64_t>(rate);  // one second
  const int channels[] = {1, 2};
  std::vector<float> samples(static_cast<std::size_t>(frames) * 2);  // frame after frame
  const varlo::ReadResult got = file.Read(0, frames, channels, samples);
  if (!got.complete()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], varlo::convert::ReadStatusMessage(got.status));
    return 1;
  }
  double sum[2] = {0, 0};
  for (std::size_t i = 0; i < samples.size(); ++i) sum[i % 2] += samples[i];
  std::printf("first %lld frames: channel 1 starts at %g, mean %.6g; channel 2 at %g, mean %.6g\n",
              static_cast<long long>(got.frames), samples[0], sum[0] / static_cast<double>(frames),
              samples[1], sum[1] / static_cast<double>(frames));
  return 0;
}
