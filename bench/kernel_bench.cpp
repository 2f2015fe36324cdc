// The conversion kernels in cache: one piece of 2000 frames converted from one buffer into
// another, beside memcpy of the same bytes, so the ratio shows what the conversion costs
// over merely moving the piece.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "bench/bench_words.hpp"
#include "convert/sample_scale.hpp"

namespace {

using varlo::convert::KernelPath;

constexpr std::size_t kFrames = 2000;

// The input and the output of one channel count, the same for memcpy and every path: where
// each benchmark allocated its own, the paths met buffers placed differently on their
// cache lines and pages, which moved a path's figure by a tenth from one to the next. Both
// start at a cache line, as the converter's own piece does, and half a page apart, so that
// no load is taken for one from the place the last stores went to in another page.
struct Piece {
  static constexpr std::size_t kPage = 4096;
  std::size_t bytes;
  std::unique_ptr<std::uint8_t, decltype(&std::free)> storage{nullptr, &std::free};
  std::uint8_t* in = nullptr;
  std::uint8_t* out = nullptr;

  explicit Piece(std::size_t nch) : bytes(4 * nch * kFrames) {
    const std::size_t span = (bytes + kPage - 1) / kPage * kPage;
    storage.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kPage, 2 * span + kPage)));
    in = storage.get();
    out = storage.get() + span + kPage / 2;
    const std::vector<std::uint8_t> words = varlo::bench::PieceBytes(nch * kFrames);
    std::memcpy(in, words.data(), bytes);
    std::memset(out, 0, bytes);
  }
};

const Piece& PieceFor(std::size_t nch) {
  static std::map<std::size_t, std::unique_ptr<Piece>> pieces;
  auto& piece = pieces[nch];
  if (!piece) piece = std::make_unique<Piece>(nch);
  return *piece;
}

// True, with the benchmark marked skipped, where this processor lacks the path.
bool SkippedHere(benchmark::State& state, KernelPath path) {
  for (KernelPath p : varlo::convert::AvailableKernelPaths()) {
    if (p == path) return false;
  }
  state.SkipWithError("this path is not available on this processor");
  return true;
}

void BM_Memcpy(benchmark::State& state) {
  const Piece& piece = PieceFor(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::memcpy(piece.out, piece.in, piece.bytes);
    benchmark::DoNotOptimize(piece.out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(piece.bytes));
}

void BM_Convert(benchmark::State& state, KernelPath path) {
  const auto nch = static_cast<std::size_t>(state.range(0));
  if (SkippedHere(state, path)) return;
  const Piece& piece = PieceFor(nch);
  const varlo::convert::FactorPattern factors = varlo::bench::BenchFactors(nch);
  for (auto _ : state) {
    varlo::convert::ConvertWordsWith(path, piece.in, piece.out, nch * kFrames, factors);
    benchmark::DoNotOptimize(piece.out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(piece.bytes));
}

// The converter's own case: the piece converted where it was read. Each pass converts the
// last one's output again, whose words are just as varied.
void BM_ConvertInPlace(benchmark::State& state, KernelPath path) {
  const auto nch = static_cast<std::size_t>(state.range(0));
  if (SkippedHere(state, path)) return;
  const Piece& piece = PieceFor(nch);
  std::memcpy(piece.out, piece.in, piece.bytes);
  const varlo::convert::FactorPattern factors = varlo::bench::BenchFactors(nch);
  for (auto _ : state) {
    varlo::convert::ConvertWordsWith(path, piece.out, piece.out, nch * kFrames, factors);
    benchmark::DoNotOptimize(piece.out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(piece.bytes));
}

// Interleaved so that each path runs right beside the memcpy of the same size.
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(3)->Arg(16);
BENCHMARK_CAPTURE(BM_Convert, scalar, KernelPath::kScalar)->Arg(1)->Arg(3)->Arg(16);
BENCHMARK_CAPTURE(BM_Convert, sse2, KernelPath::kSse2)->Arg(1)->Arg(3)->Arg(16);
BENCHMARK_CAPTURE(BM_Convert, avx2, KernelPath::kAvx2)->Arg(1)->Arg(3)->Arg(16);
BENCHMARK_CAPTURE(BM_Convert, avx512, KernelPath::kAvx512)->Arg(1)->Arg(3)->Arg(16);
BENCHMARK_CAPTURE(BM_ConvertInPlace, avx2, KernelPath::kAvx2)->Arg(16);
BENCHMARK_CAPTURE(BM_ConvertInPlace, avx512, KernelPath::kAvx512)->Arg(16);

}  // namespace

BENCHMARK_MAIN();
