// The time-frequency picture of one channel: for every pixel column of a time window, the
// mean power spectral density of the Hann-windowed stretches of samples whose middle falls
// in it. It takes the samples as they stream past the envelope, so it costs no pass of its
// own.
//
// The stretches run across the files of a campaign: a file that starts where the samples
// before it end (within one frame interval, the coverage's own tolerance) carries them on,
// one that starts inside them gives only its frames past them (the earlier file keeps its
// own, as every plan of frames across files does), and a real gap ends the run. A column
// the data reaches but no stretch's middle does (near the ends of a run, or where columns
// are narrower than frames) shows the nearest stretch of its run, so that only time without
// samples is left empty.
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

  // A recording starts at `start`, its frames numbered from 0; feed the files of a channel
  // in the order of their starts.
  void BeginFile(Instant start);
  // Uses the first of the k values of each frame.
  void Take(std::int64_t first, std::span<const float> values, std::size_t k) override;

  int bins() const { return fft_size_ / 2 + 1; }
  int columns() const { return window_.columns; }
  double rate() const;
  // Frames before and after the window worth reading, so that the columns at its edges get
  // stretches centred in them.
  std::int64_t margin_frames() const { return fft_size_ / 2; }
  // Power spectral density in dB relative to 1 (unit of the values)² per Hz, one-sided, at
  // column c, bin b (b × rate / fft_size Hz) at [c * bins() + b]; NaN where no sample is.
  std::vector<double> Decibels() const;

  // The size that gives the panel a useful height of bins and each column a few
  // stretches: a power of two from 16 to 256, smaller for short windows.
  static int FftSizeFor(std::int64_t frames_in_window);

 private:
  struct Fftw;
  void StartRun(std::int64_t place);
  void Transform(std::int64_t first_place, const float* samples);
  void MarkData(std::int64_t from_place, std::int64_t to_place);

  TimeWindow window_;
  Nanos interval_;
  int fft_size_;
  std::int64_t hop_;
  std::unique_ptr<Fftw> fftw_;
  std::vector<float> hann_;
  double density_scale_ = 1;               // from |X|² to one-sided density, per Hz
  std::unique_ptr<ColumnMap> map_;         // places of the run's grid to columns
  Instant grid_start_;                     // the time of place 0
  std::int64_t file_place_ = 0;            // the place of the current file's frame 0
  bool running_ = false;                   // a run of samples is under way
  int run_ = -1;                           // which one, from 0
  std::vector<float> pending_;             // samples not yet past every stretch that needs them
  std::int64_t pending_first_ = 0;         // the place of pending_[0]
  std::int64_t next_stretch_ = 0;          // the place the next stretch starts at
  std::vector<double> power_;              // summed, per column and bin
  std::vector<std::int32_t> stretches_;    // per column
  std::vector<std::int32_t> data_run_;     // per column: the run whose samples reach it, or -1
  std::vector<std::int32_t> stretch_run_;  // per column: the run of its stretches, or -1
};

}  // namespace varlo::lib
