// The time-frequency picture of one channel: for every pixel column of a time window, the
// mean power spectrum of the Hann-windowed stretches of samples whose middle falls in it.
// It takes the samples as they stream past the envelope, so it costs no pass of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "lib/envelope.hpp"

namespace varlo::lib {

class Spectrogram final : public SampleTap {
 public:
  // `fft_size` a power of two from 16 to 4096; `interval` the frames' spacing in the
  // recordings it will see.
  Spectrogram(const TimeWindow& window, Nanos interval, int fft_size);
  ~Spectrogram() override;
  Spectrogram(const Spectrogram&) = delete;
  Spectrogram& operator=(const Spectrogram&) = delete;

  // A new recording starts: its samples do not continue the previous one's.
  void BeginFile(Instant start);
  // Uses the first of the k values of each frame.
  void Take(std::int64_t first, std::span<const float> values, std::size_t k) override;

  int bins() const { return fft_size_ / 2 + 1; }
  int columns() const { return window_.columns; }
  // Power in decibels at column c, bin b (b × rate / fft_size Hz) at [c * bins() + b]; NaN
  // where no stretch fell in the column.
  std::vector<double> Decibels() const;

  // The size that gives the panel a useful height of bins and each column a few
  // stretches: a power of two from 16 to 256, smaller for short windows.
  static int FftSizeFor(std::int64_t frames_in_window);

 private:
  struct Fftw;
  void Transform(std::int64_t first_frame, const float* samples);

  TimeWindow window_;
  Nanos interval_;
  int fft_size_;
  std::int64_t hop_;
  std::unique_ptr<Fftw> fftw_;
  std::vector<float> hann_;
  std::unique_ptr<ColumnMap> map_;
  std::vector<float> pending_;           // samples not yet past every stretch that needs them
  std::int64_t pending_first_ = 0;       // the frame of pending_[0]
  std::int64_t next_stretch_ = 0;        // the frame the next stretch starts at
  std::vector<double> power_;            // summed, per column and bin
  std::vector<std::int32_t> stretches_;  // per column
};

}  // namespace varlo::lib
