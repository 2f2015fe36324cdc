/*
 * Turns streamed samples into a grid of power per column and frequency bin. BeginFile fixes where
 * a file's frames fall on the current grid, Take drops frames already held, queues the rest in
 * pending_ and hands each full stretch to Transform, which adds its power to the column under its
 * middle. Decibels then averages, scales and fills columns that have data but no stretch. Places
 * count frames from grid_start_, and run numbers keep samples on either side of a gap apart.
 */
#include "lib/spectrogram.hpp"

#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace varlo::lib {
namespace {

// Floor of num / den for any signs.
std::int64_t FloorDiv(LongNanos num, LongNanos den) {
  const LongNanos q = num / den;
  return static_cast<std::int64_t>((num % den != 0 && num < 0) ? q - 1 : q);
}

}  // namespace

// Owns the FFT's buffers and its plan. The plan is bound to these two arrays, so the members must
// stay in this order: in and out are allocated before the plan is made from them. A real transform
// of n samples gives n / 2 + 1 complex bins.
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

// Takes an eighth of the window, rounded down to a power of two: 1000 frames give 125, then 64.
// The inner max keeps a zero or negative count from turning into a huge unsigned one.
int Spectrogram::FftSizeFor(std::int64_t frames_in_window) {
  const auto eighth = static_cast<std::uint64_t>(std::max<std::int64_t>(frames_in_window / 8, 1));
  return static_cast<int>(std::clamp<std::uint64_t>(std::bit_floor(eighth), 16, 256));
}

// The interval is held to at least 1 because rate() divides by it. power_ is sized through bins(),
// so fft_size_ must be declared, and thus initialized, before it.
Spectrogram::Spectrogram(const TimeWindow& window, Nanos interval, int fft_size)
    : window_(window),
      interval_(std::max<Nanos>(interval, 1)),
      fft_size_(fft_size),
      fftw_(std::make_unique<Fftw>(fft_size)),
      hann_(static_cast<std::size_t>(fft_size)),
      power_(static_cast<std::size_t>(window.columns) * static_cast<std::size_t>(bins()), 0.0),
      stretches_(static_cast<std::size_t>(window.columns), 0),
      data_run_(static_cast<std::size_t>(window.columns), -1),
      stretch_run_(static_cast<std::size_t>(window.columns), -1) {
  double energy = 0;
  for (int i = 0; i < fft_size; ++i) {
    // Dividing by fft_size rather than fft_size - 1 gives the periodic Hann window, whose first
    // weight is 0 and whose last is not.
    const double w =
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / static_cast<double>(fft_size));
    hann_[static_cast<std::size_t>(i)] = static_cast<float>(w);
    energy += w * w;
  }
  // |X|² of a windowed stretch over (rate × the window's energy) is the two-sided density.
  density_scale_ = 1.0 / (rate() * energy);
  // Stretches half overlap when a column holds many; when columns are narrower than a
  // stretch, each column still gets about two.
  const double frames_per_column =
      static_cast<double>(window.span()) /
      (static_cast<double>(window.columns) * static_cast<double>(interval_));
  // With stretches of 256, a column of 1000 frames asks for 500 and gets 128, while one of 10
  // frames gets 5. The lower bound of 1 keeps the loop in Take advancing.
  hop_ =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(frames_per_column / 2), 1, fft_size / 2);
}

// Defined here, where Fftw is complete, because the unique_ptr to it needs the full type to delete
// it.
Spectrogram::~Spectrogram() = default;

double Spectrogram::rate() const {
  return static_cast<double>(kNanosPerSecond) / static_cast<double>(interval_);
}

// Compares the new start with the time of the place just after the last sample held. A start up to
// one interval late, or any earlier one, stays on the grid: 3.4 intervals early gives next - 3,
// and Take then drops three frames. A later start, or no run under way, begins a new grid with its
// own column map.
void Spectrogram::BeginFile(Instant start) {
  if (map_ && running_) {
    const std::int64_t next = pending_first_ + static_cast<std::int64_t>(pending_.size());
    const LongNanos offset = Between(FrameTime(grid_start_, next, interval_), start);
    if (offset <= interval_) {
      // Within a frame of where the samples end it carries them on; starting earlier, its
      // frames go to the nearest places of the run's grid, and those already there are
      // passed over.
      file_place_ =
          next +
          (offset >= -LongNanos{interval_} ? 0 : FloorDiv(offset + interval_ / 2, interval_));
      return;
    }
  }
  running_ = false;
  grid_start_ = start;
  map_ = std::make_unique<ColumnMap>(window_, start, interval_);
  file_place_ = 0;
}

// Dropping the queued samples is what keeps a stretch from spanning a gap; the new number lets
// Decibels tell the runs apart.
void Spectrogram::StartRun(std::int64_t place) {
  running_ = true;
  ++run_;
  pending_.clear();
  pending_first_ = place;
  next_stretch_ = place;
}

void Spectrogram::MarkData(std::int64_t from_place, std::int64_t to_place) {
  const std::int64_t first = std::max<std::int64_t>(map_->ColumnOf(from_place), 0);
  const std::int64_t last = std::min<std::int64_t>(map_->ColumnOf(to_place), window_.columns - 1);
  for (std::int64_t c = first; c <= last; ++c) data_run_[static_cast<std::size_t>(c)] = run_;
}

void Spectrogram::Take(std::int64_t first, std::span<const float> values, std::size_t k) {
  if (!map_ || k == 0) return;
  auto frames = static_cast<std::int64_t>(values.size() / k);
  std::int64_t place = file_place_ + first;
  if (running_) {
    const std::int64_t next = pending_first_ + static_cast<std::int64_t>(pending_.size());
    if (place > next) {
      running_ = false;  // frames are missing: a new run on the same grid
    } else if (place < next) {
      // If the next free place is 100 and ten frames arrive for 97 on, the first three are dropped
      // and seven go in from 100.
      const std::int64_t known = std::min(frames, next - place);
      values = values.subspan(static_cast<std::size_t>(known) * k);
      frames -= known;
      place += known;
    }
  }
  if (frames == 0) return;
  // Within a run the marking starts at the previous frame, so that narrow columns between two
  // calls' frames are marked too. This must be read before StartRun sets running_, and MarkData
  // must come after it to use the new run number.
  const std::int64_t mark_from = running_ ? place - 1 : place;
  if (!running_) StartRun(place);
  MarkData(mark_from, place + frames - 1);
  for (std::size_t i = 0; i < values.size(); i += k) {
    // One NaN or infinity would spread through the transform to every bin of its stretch and stay
    // in the column's sum, so it counts as zero.
    const float v = values[i];
    pending_.push_back(std::isfinite(v) ? v : 0.0f);
  }
  const auto n = static_cast<std::int64_t>(fft_size_);
  // With stretches of 16 and a hop of 8, 40 samples give stretches at 0, 8, 16 and 24. The first
  // 32 samples are then erased and 8 wait for the next call.
  while (next_stretch_ + n <= pending_first_ + static_cast<std::int64_t>(pending_.size())) {
    Transform(next_stretch_, pending_.data() + (next_stretch_ - pending_first_));
    next_stretch_ += hop_;
  }
  const std::int64_t used = std::min<std::int64_t>(next_stretch_ - pending_first_,
                                                   static_cast<std::int64_t>(pending_.size()));
  pending_.erase(pending_.begin(), pending_.begin() + used);
  // Moves with the erased samples, so that pending_first_ plus the size of pending_ remains the
  // next free place.
  pending_first_ += used;
}

void Spectrogram::Transform(std::int64_t first_place, const float* samples) {
  // The middle of the stretch picks the column, so samples read from outside the window can still
  // count toward its edge columns.
  const std::int64_t column = map_->ColumnOf(first_place + fft_size_ / 2);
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
  const auto c = static_cast<std::size_t>(column);
  double* row = power_.data() + c * static_cast<std::size_t>(bins());
  for (int b = 0; b < bins(); ++b) {
    const fftwf_complex& x = fftw_->out[b];
    // Powers are summed, not amplitudes, so stretches with different phases do not cancel;
    // Decibels divides by the count.
    row[b] += static_cast<double>(x[0]) * x[0] + static_cast<double>(x[1]) * x[1];
  }
  ++stretches_[c];
  stretch_run_[c] = run_;
}

std::vector<double> Spectrogram::Decibels() const {
  const auto nb = static_cast<std::size_t>(bins());
  const std::size_t columns = stretches_.size();
  std::vector<double> db(power_.size(), std::numeric_limits<double>::quiet_NaN());
  for (std::size_t c = 0; c < columns; ++c) {
    if (stretches_[c] == 0) continue;
    for (std::size_t b = 0; b < nb; ++b) {
      // One-sided: every bin but 0 Hz and the Nyquist frequency holds its mirror's power too.
      const double sides = (b == 0 || b + 1 == nb) ? 1.0 : 2.0;
      const double density = power_[c * nb + b] / stretches_[c] * density_scale_ * sides;
      // The tiny addend keeps the logarithm finite: a density of zero shows as -300 dB, which
      // stays distinct from the NaN of a column without samples.
      db[c * nb + b] = 10.0 * std::log10(density + 1e-30);
    }
  }
  // The nearest column with stretches on either side of each.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  // Two sweeps find the neighbours in time linear in the columns, where a search from each empty
  // column could cross a long gap again and again.
  std::vector<std::size_t> left(columns, kNone), right(columns, kNone);
  for (std::size_t c = 0, seen = kNone; c < columns; ++c) {
    if (stretches_[c] > 0) seen = c;
    left[c] = seen;
  }
  for (std::size_t c = columns, seen = kNone; c-- > 0;) {
    if (stretches_[c] > 0) seen = c;
    right[c] = seen;
  }
  // Copies come only from columns with stretches of their own, which this loop does not write, so
  // the order of filling does not matter.
  for (std::size_t c = 0; c < columns; ++c) {
    if (stretches_[c] > 0 || data_run_[c] < 0) continue;
    const auto same_run = [&](std::size_t at) {
      return at != kNone && stretch_run_[at] == data_run_[c];
    };
    const std::size_t l = left[c], r = right[c];
    std::size_t from = kNone;
    // The nearer neighbour of the same run wins, and a tie goes to the left: column 5 between 3
    // and 7 copies 3. A neighbour from another run is passed over even when it is nearer.
    if (same_run(l) && (!same_run(r) || c - l <= r - c)) {
      from = l;
    } else if (same_run(r)) {
      from = r;
    }
    if (from == kNone) continue;
    std::copy_n(db.begin() + static_cast<std::ptrdiff_t>(from * nb), nb,
                db.begin() + static_cast<std::ptrdiff_t>(c * nb));
  }
  return db;
}

}  // namespace varlo::lib
