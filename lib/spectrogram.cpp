#include "lib/spectrogram.hpp"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace varlo::lib {

struct Spectrogram::Fftw {
  explicit Fftw(int n)
      : in(fftwf_alloc_real(static_cast<std::size_t>(n))),
        out(fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1))),
        plan(fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE)) {}
  ~Fftw() {
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
  }
  float* in;
  fftwf_complex* out;
  fftwf_plan plan;
};

int Spectrogram::FftSizeFor(std::int64_t frames_in_window) {
  const auto eighth = static_cast<std::uint64_t>(std::max<std::int64_t>(frames_in_window / 8, 1));
  return static_cast<int>(std::clamp<std::uint64_t>(std::bit_floor(eighth), 16, 256));
}

Spectrogram::Spectrogram(const TimeWindow& window, Nanos interval, int fft_size)
    : window_(window),
      interval_(std::max<Nanos>(interval, 1)),
      fft_size_(fft_size),
      fftw_(std::make_unique<Fftw>(fft_size)),
      hann_(static_cast<std::size_t>(fft_size)),
      power_(static_cast<std::size_t>(window.columns) * static_cast<std::size_t>(bins()), 0.0),
      stretches_(static_cast<std::size_t>(window.columns), 0) {
  for (int i = 0; i < fft_size; ++i) {
    hann_[static_cast<std::size_t>(i)] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / static_cast<double>(fft_size)));
  }
  // Stretches half overlap when a column holds many; when columns are narrower than a
  // stretch, each column still gets about two.
  const double frames_per_column =
      static_cast<double>(window.span()) /
      (static_cast<double>(window.columns) * static_cast<double>(interval_));
  hop_ =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(frames_per_column / 2), 1, fft_size / 2);
}

Spectrogram::~Spectrogram() = default;

void Spectrogram::BeginFile(Instant start) {
  map_ = std::make_unique<ColumnMap>(window_, start, interval_);
  pending_.clear();
  pending_first_ = 0;
  next_stretch_ = std::numeric_limits<std::int64_t>::min();
}

void Spectrogram::Take(std::int64_t first, std::span<const float> values, std::size_t k) {
  if (!map_ || k == 0) return;
  if (next_stretch_ == std::numeric_limits<std::int64_t>::min()) {
    pending_first_ = first;
    next_stretch_ = first;
  }
  for (std::size_t i = 0; i < values.size(); i += k) {
    const float v = values[i];
    pending_.push_back(std::isfinite(v) ? v : 0.0f);
  }
  const auto n = static_cast<std::int64_t>(fft_size_);
  while (next_stretch_ + n <= pending_first_ + static_cast<std::int64_t>(pending_.size())) {
    Transform(next_stretch_, pending_.data() + (next_stretch_ - pending_first_));
    next_stretch_ += hop_;
  }
  const std::int64_t used = std::min<std::int64_t>(next_stretch_ - pending_first_,
                                                   static_cast<std::int64_t>(pending_.size()));
  pending_.erase(pending_.begin(), pending_.begin() + used);
  pending_first_ += used;
}

void Spectrogram::Transform(std::int64_t first_frame, const float* samples) {
  const std::int64_t column = map_->ColumnOf(first_frame + fft_size_ / 2);
  if (column < 0 || column >= window_.columns) return;
  // The mean is taken off so that a level far from zero does not hide the spectrum in the
  // leakage of its own peak at 0 Hz.
  double mean = 0;
  for (int i = 0; i < fft_size_; ++i) mean += samples[i];
  mean /= fft_size_;
  for (int i = 0; i < fft_size_; ++i) {
    const auto u = static_cast<std::size_t>(i);
    fftw_->in[u] = static_cast<float>((samples[i] - mean) * hann_[u]);
  }
  fftwf_execute(fftw_->plan);
  double* row = power_.data() + static_cast<std::size_t>(column) * static_cast<std::size_t>(bins());
  for (int b = 0; b < bins(); ++b) {
    const fftwf_complex& x = fftw_->out[b];
    row[b] += static_cast<double>(x[0]) * x[0] + static_cast<double>(x[1]) * x[1];
  }
  ++stretches_[static_cast<std::size_t>(column)];
}

std::vector<double> Spectrogram::Decibels() const {
  std::vector<double> db(power_.size(), std::numeric_limits<double>::quiet_NaN());
  const auto nb = static_cast<std::size_t>(bins());
  for (std::size_t c = 0; c < stretches_.size(); ++c) {
    if (stretches_[c] == 0) continue;
    for (std::size_t b = 0; b < nb; ++b) {
      db[c * nb + b] = 10.0 * std::log10(power_[c * nb + b] / stretches_[c] + 1e-30);
    }
  }
  return db;
}

}  // namespace varlo::lib
