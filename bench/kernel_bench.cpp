// The conversion kernels in cache: one piece of 2000 frames converted from one buffer into
// another, beside memcpy of the same bytes, so the ratio shows what the conversion costs
// over merely moving the piece.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/bench_words.hpp"
#include "convert/sample_scale.hpp"

namespace {

using varlo::convert::KernelPath;

constexpr std::size_t kFrames = 2000;

void BM_Memcpy(benchmark::State& state) {
  const auto nch = static_cast<std::size_t>(state.range(0));
  const std::vector<std::uint8_t> in = varlo::bench::PieceBytes(nch * kFrames);
  std::vector<std::uint8_t> out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.size()));
}

void BM_Convert(benchmark::State& state, KernelPath path) {
  const auto nch = static_cast<std::size_t>(state.range(0));
  bool available = false;
  for (KernelPath p : varlo::convert::AvailableKernelPaths()) available = available || p == path;
  if (!available) {
    state.SkipWithError("this path is not available on this processor");
    return;
  }
  const std::vector<std::uint8_t> in = varlo::bench::PieceBytes(nch * kFrames);
  std::vector<std::uint8_t> out(in.size());
  const varlo::convert::FactorPattern factors = varlo::bench::BenchFactors(nch);
  for (auto _ : state) {
    varlo::convert::ConvertWordsWith(path, in.data(), out.data(), nch * kFrames, factors);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(in.size()));
}

// Interleaved so that each path runs right beside the memcpy of the same size.
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(3)->Arg(16);
BENCHMARK_CAPTURE(BM_Convert, scalar, KernelPath::kScalar)->Arg(1)->Arg(3)->Arg(16);
BENCHMARK_CAPTURE(BM_Convert, sse2, KernelPath::kSse2)->Arg(1)->Arg(3)->Arg(16);
BENCHMARK_CAPTURE(BM_Convert, avx2, KernelPath::kAvx2)->Arg(1)->Arg(3)->Arg(16);
BENCHMARK_CAPTURE(BM_Convert, avx512, KernelPath::kAvx512)->Arg(1)->Arg(3)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
