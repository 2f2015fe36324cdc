// What a trace of any length looks like at the width it is drawn: for every pixel column of
// a time window, the lowest and the highest sample of each channel in it. One pass over the
// file, front to back, through a buffer of fixed size, so a file of any size plots at close
// to the speed it reads and in the same memory.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "convert/age_file.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {

// Times from..to (to excluded) spread over `columns` equal columns.
struct TimeWindow {
  Instant from;
  Instant to{0, 1};
  int columns = 1;
  LongNanos span() const { return Between(from, to); }
};

// Which column each frame of one recording falls in; exact, from the frame's time in
// nanoseconds, so neighbouring files of a campaign meet without a seam.
class ColumnMap {
 public:
  ColumnMap(const TimeWindow& window, Instant start, Nanos period);
  // The first frame whose time is at or after the start of `column` (any column, inside the
  // window or not; negative before the recording's start).
  std::int64_t FirstFrame(std::int64_t column) const;
  std::int64_t ColumnOf(std::int64_t frame) const;

 private:
  TimeWindow window_;
  Instant start_;
  Nanos period_;
};

struct Envelope {
  explicit Envelope(int columns);
  // Columns without a sample keep low > high. A NaN is no sample.
  std::vector<float> low;
  std::vector<float> high;
  bool Has(std::size_t column) const { return low[column] <= high[column]; }
};

// Folds `frames` interleaved frames of `k` values into low[0..k) and high[0..k).
void FoldFrames(const float* values, std::size_t frames, std::size_t k, float* low, float* high);

// Folds `frames` interleaved frames of `k` sample words into low[0..k) and high[0..k), each
// word scaled as the reader scales it (convert::ScaleSample) by `factors`, a pattern made for
// these k channels (any other folds nothing): the values Read would give, folded without
// being stored.
void FoldWords(const std::uint8_t* words, std::size_t frames, std::size_t k,
               const convert::FactorPattern& factors, float* low, float* high);

// The loops a fold may run: one value at a time, or 4, 8 (with AVX2) or 16 (with AVX-512)
// lanes at once where the processor has them. Every path gives the same lows and highs.
enum class FoldPath { kScalar, kSse2, kAvx, kAvx512 };
const char* FoldPathName(FoldPath path);
// The paths this build contains and this processor runs, scalar first.
std::vector<FoldPath> AvailableFoldPaths();
// FoldFrames and FoldWords on `path`, which must be one of AvailableFoldPaths(), for any
// number of frames: the two themselves take the fastest path, and the scalar one for runs
// too short to be worth the vectors.
void FoldFramesWith(FoldPath path, const float* values, std::size_t frames, std::size_t k,
                    float* low, float* high);
void FoldWordsWith(FoldPath path, const std::uint8_t* words, std::size_t frames, std::size_t k,
                   const convert::FactorPattern& factors, float* low, float* high);

// Something else that wants the same samples as they stream past (the spectrogram).
class SampleTap {
 public:
  virtual ~SampleTap() = default;
  // `k` values per frame from frame `first` on, the channels as selected.
  virtual void Take(std::int64_t first, std::span<const float> values, std::size_t k) = 0;
};

// Reads every frame of the file inside the window and folds selected channel i into
// *envelopes[i]; the tap sees those frames and up to `tap_margin` more on either side.
// Stops at the first short read and answers it; complete otherwise.
ReadResult FoldFile(AgeFile& file, std::span<const int> channels, const TimeWindow& window,
                    std::span<Envelope* const> envelopes, SampleTap* tap = nullptr,
                    std::int64_t tap_margin = 0);

}  // namespace varlo::lib
