// The whole conversion of large files, page cache warm, beside a plain read loop over the
// same file in pieces of the same size and beside libsndfile reading the same samples from
// a 24-bit WAV; and the reader's whole-file, chunked and windowed reads of the 16-channel
// file (reader_bench.cpp). Usage: varlo_file_bench [benchmark flags] --data DIR [--mib N]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>
#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_files.hpp"
#include "bench/reader_bench.hpp"
#include "convert/age_file_converter.hpp"

namespace {

using varlo::bench::SampleMode;
using varlo::convert::KernelPath;

constexpr std::size_t kPieceFrames = 2000;
// Three channels do not divide a vector of 4, 8 or 16 floats, so there the factor pattern shifts
// from one vector to the next.
constexpr std::size_t kChannelCounts[] = {1, 3, 16};

// Names joined by append: operator+ on a literal trips a false -Wrestrict in g++ 12 at -O3.
std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text.append(part);
  return text;
}

// Stands in for the host and does no work of its own, so the time measured is the conversion's.
// Both methods answer 0, which lets the converter carry on to the end of the file.
class DiscardingSink final : public varlo::convert::RecordSink {
 public:
  std::int32_t CreateRecord(std::uint8_t*, char*) override { return 0; }
  std::int32_t WriteSamples(float* block, std::int32_t, std::int32_t) override {
    // Makes the block's address count as used, though nothing here looks at the samples.
    benchmark::DoNotOptimize(block);
    return 0;
  }
};

struct AlignedFree {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

// Reads the whole file in pieces of `piece` bytes; answers the bytes read.
std::int64_t ReadLoop(const std::string& path, std::uint8_t* buffer, std::size_t piece) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // Both callers take a result of 0 or less as failure, which covers this -1 as well as a first
  // read that yields nothing.
  if (fd < 0) return -1;
  std::int64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, piece);
    if (got <= 0) break;
    total += got;
  }
  ::close(fd);
  return total;
}

void BM_ReadLoop(benchmark::State& state, std::string path, std::size_t nch) {
  // Four bytes a sample: 8000 bytes for one channel, 128000 for sixteen. aligned_alloc below wants
  // a multiple of its alignment, and 8000 / 64 is exactly 125; a new kPieceFrames should keep that
  // true.
  const std::size_t piece = nch * 4 * kPieceFrames;
  std::unique_ptr<std::uint8_t, AlignedFree> buffer(
      static_cast<std::uint8_t*>(std::aligned_alloc(64, piece)));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bytes = ReadLoop(path, buffer.get(), piece);
    benchmark::DoNotOptimize(buffer.get());
  }
  if (bytes <= 0) state.SkipWithError("cannot read the file");
  // Every pass reads the same file, so the last pass's byte count stands for all of them.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

void BM_ConvertAgeFile(benchmark::State& state, std::string path, KernelPath kernel) {
  const std::vector<KernelPath> available = varlo::convert::AvailableKernelPaths();
  if (std::find(available.begin(), available.end(), kernel) == available.end()) {
    state.SkipWithError("this path is not available on this processor");
    return;
  }
  // Built before the timed loop, so that setting up the converter and its buffers is not measured;
  // one converter serves all passes.
  auto converter = std::make_unique<varlo::convert::AgeFileConverter>(kernel);
  DiscardingSink sink;
  varlo::convert::FileResult result;
  for (auto _ : state) result = converter->ConvertAgeFile(path, sink);
  // Checked once after the loop, on the last pass's result, to keep the check out of the timing.
  // An empty file or frames that never reached the sink would make the rate meaningless, so they
  // count as failures too.
  if (result.outcome != varlo::convert::FileOutcome::kConverted || result.frames == 0 ||
      result.frames_sent != result.frames) {
    state.SkipWithError(Join({"conversion failed: ", result.Describe()}).c_str());
    return;
  }
  // The size is rebuilt from the header the converter holds after the conversion: header bytes
  // plus frames times channels times 4. Starting from a 64-bit operand keeps the sum from
  // overflowing on large files.
  const std::int64_t bytes = std::int64_t{varlo::age::kHeaderSize} +
                             result.frames * converter->age_header()[varlo::age::kChannelCount] * 4;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

void BM_SndfileReadFloat(benchmark::State& state, std::string path, std::int64_t age_bytes) {
  std::vector<float> block;
  sf_count_t frames = 0;
  for (auto _ : state) {
    // Opening and closing are inside the timed loop, as ConvertAgeFile also starts from a path in
    // each pass. The info is zeroed anew because the previous open filled it in.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
      // SkipWithError does not leave the loop by itself, hence the return.
      state.SkipWithError("libsndfile cannot open the WAV");
      return;
    }
    // Allocates in the first pass; later passes find the size already right.
    block.resize(static_cast<std::size_t>(info.channels) * kPieceFrames);
    frames = 0;
    for (;;) {
      const sf_count_t got = sf_readf_float(file, block.data(), kPieceFrames);
      if (got <= 0) break;
      benchmark::DoNotOptimize(block.data());
      frames += got;
    }
    sf_close(file);
    // A read that stops early would otherwise pass for a faster one.
    if (frames != info.frames) {
      state.SkipWithError("libsndfile read fewer frames than the file holds");
      return;
    }
  }
  // Counted in the bytes of the AGE file with the same samples, so the rates compare.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * age_bytes);
}

// Reads a file once so that every benchmark finds it in the page cache.
bool Warm(const std::string& path) {
  std::vector<std::uint8_t> buffer(1 << 20);
  return ReadLoop(path, buffer.data(), buffer.size()) > 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of argv, so the loop below sees what is left as pairs of
  // name and value. It has to come first.
  benchmark::Initialize(&argc, argv);
  std::string dir;
  std::size_t mebibytes = 1024;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--data") == 0)
      dir = argv[i + 1];
    else if (std::strcmp(argv[i], "--mib") == 0)
      mebibytes = std::strtoul(argv[i + 1], nullptr, 10);
  }
  // strtoul answers 0 for text that is not a number, so a bad --mib value also ends here.
  if (dir.empty() || mebibytes == 0) {
    std::fprintf(stderr, "usage: %s [benchmark flags] --data DIR [--mib N]\n", argv[0]);
    return 2;
  }
  for (std::size_t nch : kChannelCounts) {
    const std::string int_file =
        varlo::bench::AgeFilePath(dir, SampleMode::kInteger, nch, mebibytes);
    const std::string float_file =
        varlo::bench::AgeFilePath(dir, SampleMode::kFloat, nch, mebibytes);
    const std::string wav_file = varlo::bench::WavFilePath(dir, nch, mebibytes);
    // The files are made and read through before any benchmark runs, so neither the writing nor a
    // cold cache enters the figures. The chain stops at the first failure.
    if (!varlo::bench::EnsureAgeFile(int_file, SampleMode::kInteger, nch, mebibytes) ||
        !varlo::bench::EnsureAgeFile(float_file, SampleMode::kFloat, nch, mebibytes) ||
        !varlo::bench::EnsureWavFile(wav_file, nch, mebibytes) || !Warm(int_file) ||
        !Warm(float_file) || !Warm(wav_file)) {
      return 1;
    }
    const std::string suffix = Join({"/", std::to_string(nch), "ch"});
    const std::int64_t age_bytes =
        std::int64_t{varlo::age::kHeaderSize} +
        varlo::bench::AgeFrames(nch, mebibytes) * static_cast<std::int64_t>(4 * nch);
    const auto setup = [](benchmark::internal::Benchmark* b) {
      // Rates are taken from wall-clock time, which includes any waiting that CPU time would miss,
      // over at least one second of passes.
      b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
    };
    // The arguments are copied into the registered benchmark, which matters because it runs after
    // this loop's strings are gone.
    setup(benchmark::RegisterBenchmark(Join({"ReadLoop", suffix}).c_str(), BM_ReadLoop, int_file,
                                       nch));
    for (KernelPath kernel : varlo::convert::AvailableKernelPaths()) {
      if (kernel == KernelPath::kScalar)
        continue;  // far from the read loop; the kernel bench has it
      setup(benchmark::RegisterBenchmark(
          Join({"ConvertAgeFile/int/", varlo::convert::KernelPathName(kernel), suffix}).c_str(),
          BM_ConvertAgeFile, int_file, kernel));
    }
    // Float samples are copied unchanged, so one kernel path is enough here.
    setup(benchmark::RegisterBenchmark(Join({"ConvertAgeFile/float", suffix}).c_str(),
                                       BM_ConvertAgeFile, float_file,
                                       varlo::convert::BestKernelPath()));
    setup(benchmark::RegisterBenchmark(Join({"SndfileReadFloat", suffix}).c_str(),
                                       BM_SndfileReadFloat, wav_file, age_bytes));
    if (nch == 16) varlo::bench::RegisterReaderBenchmarks(int_file);
  }
  // Runs what the loop registered, in that order, so the read loop, the conversions and libsndfile
  // stand together for each channel count.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
