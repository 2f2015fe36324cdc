// Converts one AGE file with a host that discards the samples, then prints the process's
// peak resident memory, so that a 1 GiB file and a 10 MiB file can be compared: the
// conversion's memory must not grow with the file. Usage: varlo_peak_memory FILE
#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "convert/age_file_converter.hpp"

namespace {

class DiscardingSink final : public varlo::convert::RecordSink {
 public:
  std::int32_t CreateRecord(std::uint8_t*, char*) override { return 0; }
  std::int32_t WriteSamples(float*, std::int32_t, std::int32_t) override { return 0; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  auto converter = std::make_unique<varlo::convert::AgeFileConverter>();
  DiscardingSink sink;
  const varlo::convert::FileResult result = converter->ConvertAgeFile(argv[1], sink);
  if (result.outcome != varlo::convert::FileOutcome::kConverted) {
    std::fprintf(stderr, "%s: %s\n", argv[1], result.Describe().c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("frames %lld peak_rss_kib %ld\n", static_cast<long long>(result.frames_sent),
              usage.ru_maxrss);
  return 0;
}
