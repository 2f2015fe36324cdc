#include "lib/synth.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <span>
#include <stdexcept>
#include <stop_token>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "age/age_writer.hpp"
#include "bytes/le_bytes.hpp"
#include "common/safe_output.hpp"
#include "lib/bounded_queue.hpp"
#include "lib/byte_output.hpp"
#include "lib/number_text.hpp"
#include "lib/synth_sine.hpp"
#include "lib/thread_group.hpp"

namespace varlo::lib {
namespace {

// Frames per block that one thread fills: 1 MiB at 16 channels, so the largest blocks go to
// the file without another copy.
constexpr std::int64_t kBlockFrames = 16384;
constexpr std::size_t kSampleBytes = 4;
constexpr std::int32_t kMaxCode = 8388607;  // the largest 24-bit sample
constexpr std::int32_t kMinCode = -8388608;

// How far a value computed with FastSines may lie from the one std::sin gives, with room to
// spare a thousand times over: the sines differ by less than 5e-16 (the synth tests hold
// them to 1e-15), and the sums around them add a few roundings of values below 2.
constexpr double kValueMargin = 1e-11;

// splitmix64: small, fast, and the same sequence on every platform. Its state only counts
// up, so any number of draws can be skipped at once.
class Random {
 public:
  static constexpr std::uint64_t kIncrement = 0x9E3779B97F4A7C15ull;

  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += kIncrement);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [-1, 1).
  double Signed() { return static_cast<double>(Next() >> 11) * 0x1p-52 - 1.0; }
  // Where `draws` more calls of Next would leave it; the count wraps as the state does.
  void Skip(std::uint64_t draws) { state_ += draws * kIncrement; }

 private:
  std::uint64_t state_;
};

// How a channel's value becomes the word in the file: the float's bits, or the 24-bit code
// that the channel's factor for the value's sign turns back into it, rounded half away from
// zero as std::round does and clipped to the 24-bit range.
class SampleCoding {
 public:
  SampleCoding(bool float_samples, float pos_scale, float neg_scale)
      : float_samples_(float_samples),
        pos_scale_(pos_scale),
        neg_scale_(neg_scale),
        // The quotients of every value within the margin, and their roundings.
        pos_spread_(2.0 * kValueMargin / pos_scale_),
        neg_spread_(2.0 * kValueMargin / neg_scale_) {}

  std::uint32_t Word(double value) const {
    if (float_samples_) return std::bit_cast<std::uint32_t>(static_cast<float>(value));
    return Round(value / (value > 0 ? pos_scale_ : neg_scale_)).word;
  }

  // The word of `value` when every value within kValueMargin of it has that word too.
  std::optional<std::uint32_t> SettledWord(double value) const {
    if (float_samples_) {
      // The conversion only ever rises with the value, so the margin's two ends settle it.
      const auto low = std::bit_cast<std::uint32_t>(static_cast<float>(value - kValueMargin));
      const auto high = std::bit_cast<std::uint32_t>(static_cast<float>(value + kValueMargin));
      if (low != high) return std::nullopt;
      return low;
    }
    if (!(std::fabs(value) > kValueMargin)) return std::nullopt;  // either sign's factor
    const bool positive = value > 0;
    const Rounded rounded = Round(value / (positive ? pos_scale_ : neg_scale_));
    if (!(rounded.slack > (positive ? pos_spread_ : neg_spread_))) return std::nullopt;
    return rounded.word;
  }

 private:
  struct Rounded {
    std::uint32_t word;
    double slack;  // from the quotient to the nearest half, where the word would change
  };

  // Without a call or a branch, so that the loop over a channel's words stays tight.
  static Rounded Round(double quotient) {
    // Beyond 2^24 every quotient clips alike; within, the truncation and the fraction are
    // exact.
    const double near = std::clamp(quotient, -0x1p24, 0x1p24);
    const auto whole = static_cast<std::int32_t>(near);
    const double fraction = near - static_cast<double>(whole);
    const std::int32_t rounded = whole + (fraction >= 0.5) - (fraction <= -0.5);
    return {static_cast<std::uint32_t>(std::clamp(rounded, kMinCode, kMaxCode)) & 0x00FFFFFFu,
            std::fabs(std::fabs(fraction) - 0.5)};
  }

  bool float_samples_;
  double pos_scale_, neg_scale_;
  double pos_spread_, neg_spread_;
};

struct Sine {
  double step, amplitude, phase;
  double Angle(std::int64_t frame) const { return step * static_cast<double>(frame) + phase; }
};

// Out of line, so that the loop around the calls keeps its few values in the registers
// that a call preserves instead of saving the caller's around each one.
[[gnu::noinline]] void AddExactSine(const Sine& sine, std::int64_t first, std::size_t count,
                                    double* values) {
  for (std::size_t i = 0; i < count; ++i) {
    values[i] += sine.amplitude * std::sin(sine.Angle(first + static_cast<std::int64_t>(i)));
  }
}

// The angles are the very doubles Sine::Angle gives: each frame number is a whole double,
// and so is its sum with a lane's offset.
template <typename Doubles>
[[gnu::always_inline]] inline void AddFastSine(const Sine& sine, std::int64_t first,
                                               std::size_t count, double* values) {
  constexpr std::size_t kLanes = sizeof(Doubles) / sizeof(double);
  const auto base = static_cast<double>(first);
  Doubles offsets{};
  for (std::size_t lane = 0; lane < kLanes; ++lane) offsets[lane] = static_cast<double>(lane);
  std::size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    Doubles sines = sine.step * ((base + static_cast<double>(i)) + offsets) + sine.phase;
    FastSines(sines);
    Doubles sum;
    std::memcpy(&sum, values + i, sizeof sum);
    sum += sine.amplitude * sines;
    std::memcpy(values + i, &sum, sizeof sum);
  }
  if (i == count) return;
  Doubles sines = sine.step * ((base + static_cast<double>(i)) + offsets) + sine.phase;
  FastSines(sines);
  for (std::size_t lane = 0; i + lane < count; ++lane) {
    values[i + lane] += sine.amplitude * sines[lane];
  }
}

void AddFastSinePairs(const Sine& sine, std::int64_t first, std::size_t count, double* values) {
  AddFastSine<DoublePair>(sine, first, count, values);
}

#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("avx2"))) void AddFastSineQuads(const Sine& sine, std::int64_t first,
                                                      std::size_t count, double* values) {
  AddFastSine<DoubleQuad>(sine, first, count, values);
}
#endif

using AddSine = void (*)(const Sine&, std::int64_t, std::size_t, double*);

// Four lanes where the processor has AVX2: the same words, a third sooner.
AddSine FastestAddFastSine() {
#if defined(__i386__) || defined(__x86_64__)
  __builtin_cpu_init();  // chosen while the program starts, perhaps before the library's own
  if (__builtin_cpu_supports("avx2")) return AddFastSineQuads;
#endif
  return AddFastSinePairs;
}

const AddSine kAddFastSine = FastestAddFastSine();

// What one channel records: three sines well below the Nyquist rate, noise, and a level
// that jumps every so often, in the channel's physical units. Frames come in order, from
// the first; Skip passes over frames with the draws they would have taken.
class ChannelSignal {
 public:
  ChannelSignal(std::size_t channel, double rate, std::uint64_t seed)
      : random_(seed * 0x100000001B3ull + channel), rate_(rate) {
    const double spread = 1.0 + 0.137 * static_cast<double>(channel);
    constexpr std::array<double, 3> kShare = {0.0013, 0.011, 0.071};  // of the rate
    constexpr std::array<double, 3> kAmplitude = {0.45, 0.2, 0.08};
    for (std::size_t k = 0; k < kShare.size(); ++k) {
      sines_[k].step = 2.0 * std::numbers::pi * kShare[k] * spread;
      sines_[k].amplitude = kAmplitude[k];
      sines_[k].phase = std::numbers::pi * (random_.Signed() + 1.0);
    }
    NextLevel(0);
  }

  // The words of the next `count` frames, stored `stride` bytes apart from `out` on;
  // `values` has room for `count`.
  void Fill(std::size_t count, const SampleCoding& coding, double* values, std::uint8_t* out,
            std::size_t stride) {
    for (std::size_t done = 0; done < count;) {
      if (frame_ >= level_until_) NextLevel(frame_);
      const auto run = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(count - done), level_until_ - frame_));
      FillLevelRun(run, coding, values + done, out + done * stride, stride);
      done += run;
    }
  }

  void Skip(std::int64_t count) {
    const std::int64_t end = frame_ + count;
    // A level step takes its draws before the noise of its frame, so one on `end` waits
    // for the frame to be filled.
    while (level_until_ < end) {
      random_.Skip(kDrawsPerFrame * static_cast<std::uint64_t>(level_until_ - frame_));
      frame_ = level_until_;
      NextLevel(frame_);
    }
    random_.Skip(kDrawsPerFrame * static_cast<std::uint64_t>(end - frame_));
    frame_ = end;
  }

 private:
  static constexpr std::uint64_t kDrawsPerFrame = 2;  // the noise is the sum of two

  // Frames on one level, a loop for each part, the sums in the order of ExactValue. A
  // word that the sines' last bits could change is taken from ExactValue instead.
  void FillLevelRun(std::size_t count, const SampleCoding& coding, double* values,
                    std::uint8_t* out, std::size_t stride) {
    const Random noise_start = random_;
    std::fill_n(values, count, level_);
    bool approximate = false;
    const std::int64_t last = frame_ + static_cast<std::int64_t>(count) - 1;
    for (const Sine& sine : sines_) {
      // The angles only grow with the frame.
      if (sine.Angle(last) < kFastSineLimit) {
        kAddFastSine(sine, frame_, count, values);
        approximate = true;
      } else {
        AddExactSine(sine, frame_, count, values);
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      const double first = random_.Signed();
      values[i] += 0.02 * (first + random_.Signed());
    }
    for (std::size_t i = 0; i < count; ++i, out += stride) {
      std::optional<std::uint32_t> word =
          approximate ? coding.SettledWord(values[i]) : coding.Word(values[i]);
      if (!word) {
        Random noise = noise_start;
        noise.Skip(kDrawsPerFrame * i);
        word = coding.Word(ExactValue(frame_ + static_cast<std::int64_t>(i), noise));
      }
      store_u32_le(out, *word);
    }
    frame_ += static_cast<std::int64_t>(count);
  }

  // The value of a frame on the current level, with std::sin, given the noise's draws.
  double ExactValue(std::int64_t frame, Random noise) const {
    double value = level_;
    for (const Sine& sine : sines_) value += sine.amplitude * std::sin(sine.Angle(frame));
    const double first = noise.Signed();
    return value + 0.02 * (first + noise.Signed());
  }

  void NextLevel(std::int64_t frame) {
    level_ = 0.3 * random_.Signed();
    // Between a quarter of a second and two seconds until the next step.
    const double hold = rate_ * (0.25 + 0.875 * (random_.Signed() + 1.0));
    level_until_ = frame + std::max<std::int64_t>(1, static_cast<std::int64_t>(hold));
  }

  Random random_;
  double rate_;
  std::array<Sine, 3> sines_{};
  double level_ = 0.0;
  std::int64_t level_until_ = 0;
  std::int64_t frame_ = 0;  // the next frame to fill
};

// Frames whose interleaved bytes stay in the cache while every channel puts its words in.
constexpr std::size_t kSpanFrames = 1024;

// One block of interleaved frames, a span at a time, each channel's words in loops of their
// own; `values` holds kSpanFrames.
void FillBlock(std::vector<ChannelSignal>& signals, const std::vector<SampleCoding>& codings,
               std::size_t frames, double* values, std::uint8_t* out) {
  const std::size_t frame_bytes = signals.size() * kSampleBytes;
  for (std::size_t start = 0; start < frames; start += kSpanFrames) {
    const std::size_t span = std::min(kSpanFrames, frames - start);
    for (std::size_t k = 0; k < signals.size(); ++k) {
      signals[k].Fill(span, codings[k], values, out + start * frame_bytes + k * kSampleBytes,
                      frame_bytes);
    }
  }
}

// The frames in blocks that worker threads fill while the caller writes them out in order.
// A worker starts its block from the signals as they stand at the block's first frame: the
// caller's master copy skips ahead a block at a time as it hands the blocks out, so every
// sample is the one a single pass over the frames gives, whatever the number of workers. A
// block per worker is held, and two more, so that the caller always has the next block to
// write while the workers go on.
class BlockPipeline {
 public:
  BlockPipeline(std::vector<ChannelSignal> signals, std::vector<SampleCoding> codings,
                std::int64_t frames, unsigned workers)
      : master_(std::move(signals)),
        codings_(std::move(codings)),
        frames_(frames),
        blocks_((frames + kBlockFrames - 1) / kBlockFrames),
        slots_(static_cast<std::size_t>(std::min<std::int64_t>(blocks_, workers)) + 2),
        to_fill_(slots_),
        filled_(slots_),
        arrived_(slots_) {
    const auto count = slots_ - 2;
    // Everything a worker needs is allocated here, so that no worker can fail.
    const auto block_frames = static_cast<std::size_t>(kBlockFrames);
    spare_.resize(slots_);
    for (Block& block : spare_) {
      block.bytes.resize(block_frames * master_.size() * kSampleBytes);
      block.signals = master_;
    }
    values_.resize(count, std::vector<double>(kSpanFrames));
    for (std::vector<double>& values : values_) {
      try {
        workers_.Start([this, &values](std::stop_token stop) { Work(values, stop); });
      } catch (const std::system_error&) {
        // Fewer threads do the same work; none leaves nobody to do it.
        if (workers_.size() > 0) break;
        throw;
      }
    }
  }

  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // The next block's bytes in the file's order, valid until the next call; empty after the
  // last block.
  std::span<const std::uint8_t> Next() {
    if (current_) spare_.push_back(std::move(*std::exchange(current_, std::nullopt)));
    if (taken_ == blocks_) {
      workers_.RequestStop();
      workers_.Join();
      return {};
    }
    HandOut();
    std::optional<Block>& next = arrived_[Slot(taken_)];
    while (!next) {
      std::optional<Block> block = filled_.Pop(workers_.stop_token());
      if (!block) {
        workers_.Join();  // rethrows what stopped the worker
        throw std::runtime_error("the workers stopped");
      }
      const std::size_t slot = Slot(block->index);
      arrived_[slot] = std::move(block);
    }
    current_ = std::exchange(next, std::nullopt);
    taken_ += 1;
    return {current_->bytes.data(), current_->size};
  }

 private:
  struct Block {
    std::int64_t index = 0;
    std::size_t frames = 0;
    std::vector<ChannelSignal> signals;  // at the block's first frame
    std::vector<std::uint8_t> bytes;
    std::size_t size = 0;  // of the bytes that hold its frames
  };

  // Blocks in flight are fewer than the slots, so that each has a slot of its own.
  std::size_t Slot(std::int64_t block) const { return static_cast<std::size_t>(block) % slots_; }

  // Every spare block to the workers, with the signals where it starts.
  void HandOut() {
    while (!spare_.empty() && handed_ < blocks_) {
      Block block = std::move(spare_.back());
      spare_.pop_back();
      block.index = handed_++;
      block.frames =
          static_cast<std::size_t>(std::min(kBlockFrames, frames_ - block.index * kBlockFrames));
      block.size = block.frames * master_.size() * kSampleBytes;
      block.signals = master_;
      for (ChannelSignal& signal : master_) signal.Skip(static_cast<std::int64_t>(block.frames));
      to_fill_.Push(std::move(block), workers_.stop_token());
    }
  }

  void Work(std::vector<double>& values, std::stop_token stop) {
    while (std::optional<Block> block = to_fill_.Pop(stop)) {
      FillBlock(block->signals, codings_, block->frames, values.data(), block->bytes.data());
      if (!filled_.Push(std::move(*block), stop)) return;
    }
  }

  std::vector<ChannelSignal> master_;  // at the first frame of block handed_
  const std::vector<SampleCoding> codings_;
  const std::int64_t frames_;
  const std::int64_t blocks_;
  const std::size_t slots_;
  std::vector<Block> spare_;                   // the caller's, to hand out
  BoundedQueue<Block> to_fill_;                // to the workers
  BoundedQueue<Block> filled_;                 // back to the caller, in any order
  std::vector<std::optional<Block>> arrived_;  // filled, by slot, until their turn
  std::optional<Block> current_;               // being written
  std::int64_t handed_ = 0;
  std::int64_t taken_ = 0;
  std::vector<std::vector<double>> values_;  // each worker's
  ThreadGroup workers_;                      // last: the workers end before what they use
};

age::HeaderSpec MakeHeader(const SynthOptions& options) {
  age::HeaderSpec spec;
  spec.year = static_cast<std::int16_t>(options.start.year);
  spec.month = static_cast<std::int16_t>(options.start.month);
  spec.day = static_cast<std::int16_t>(options.start.day);
  spec.hour = static_cast<std::int16_t>(options.start.hour);
  spec.minute = static_cast<std::int16_t>(options.start.minute);
  spec.second = static_cast<std::int16_t>(options.start.second);
  spec.interval_code = age::IntervalCodeForRate(options.rate).value_or(1);
  spec.channel_count = static_cast<std::int8_t>(options.channels);
  spec.sample_format = options.float_samples ? age::kFloatSampleFormat : 0;
  spec.id_number = static_cast<std::uint16_t>(1000 + options.seed % 9000);
  char text[64];
  std::snprintf(text, sizeof text, "synthetic, seed %llu, %d ch at %g Hz",
                static_cast<unsigned long long>(options.seed), options.channels, options.rate);
  spec.free_text = text;
  spec.block0_word518 = 1;
  spec.block0_float532 = 0.5f;
  spec.block0_float536 = 2.0f;
  spec.block0_float540 = 1.0f;
  constexpr std::array<std::uint8_t, 5> kGainCodes = {1, 2, 3, 4, 5};
  for (std::size_t k = 0; k < static_cast<std::size_t>(options.channels); ++k) {
    age::ChannelSpec& channel = spec.channels[k];
    channel.gain_code = kGainCodes[k % kGainCodes.size()];
    channel.id_number = static_cast<std::uint16_t>(101 + k);
    channel.word14 = static_cast<std::int16_t>(k + 1);
    // Microunits per step, slightly different per channel and per sign, as calibrated
    // channels are.
    channel.pos_scale = static_cast<float>(1e-6 * (1.0 + 0.05 * static_cast<double>(k)));
    channel.neg_scale =
        channel.pos_scale * static_cast<float>(1.0 + 0.002 * static_cast<double>(k % 3));
  }
  return spec;
}

// OUT names a stream when it is one of the process's own descriptors, or exists and is
// neither a plain file nor a directory (a FIFO, a device): the bytes then go to it as they
// come. Anything else is written whole under a temporary and moved to its name.
bool NamesAStream(const std::string& path) {
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.rfind(prefix, 0) == 0) return true;
  }
  if (path == "/dev/stdout" || path == "/dev/stderr") return true;
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

class SynthOutput {
 public:
  ~SynthOutput() {
    if (stream_ >= 0) close(stream_);
  }

  // Answers an empty text, or why OUT cannot be written.
  std::string Open(const std::string& path, const output::Options& options) {
    if (!NamesAStream(path)) {
      // OUT's folder is made as convert makes its -o folder, so that a campaign's tree can
      // be written file by file.
      const std::string folder = std::filesystem::path(path).parent_path().string();
      if (!folder.empty()) {
        if (std::string problem = MakeOutputDirectory(folder); !problem.empty()) return problem;
      }
      return file_.Create(path, options) ? std::string() : file_.error();
    }
    stream_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return stream_ >= 0 ? std::string() : std::string("cannot open: ") + std::strerror(errno);
  }
  bool Write(const void* data, std::size_t size) {
    if (stream_ < 0) return file_.Write(data, size) || Fail(file_.error());
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t written = write(stream_, bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return Fail(std::strerror(written < 0 ? errno : EIO));
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }
  bool Finish() {
    if (stream_ < 0) return file_.Commit() || Fail(file_.error());
    const int stream = stream_;
    stream_ = -1;
    return close(stream) == 0 || Fail(std::strerror(errno));
  }
  // True when the bytes go to the process's own stderr, where a progress bar would land
  // in the middle of them.
  bool ToStderr() const {
    struct stat mine {
    }, standard_error{};
    return stream_ >= 0 && fstat(stream_, &mine) == 0 &&
           fstat(STDERR_FILENO, &standard_error) == 0 && mine.st_dev == standard_error.st_dev &&
           mine.st_ino == standard_error.st_ino;
  }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }

  output::SafeFile file_;
  int stream_ = -1;
  std::string error_;
};

}  // namespace

std::optional<CivilTime> ParseSynthStart(std::string_view text, std::string& error) {
  const std::optional<Instant> start = ParseIsoInstant(text);
  const CivilTime civil = start ? CivilOf(start->seconds) : CivilTime{};
  if (!start || start->nanoseconds != 0 || civil.year < age::kFirstPlainYear) {
    error = "'" + std::string(text) + "' is not a UTC time like 2024-05-01T12:00:00Z (years " +
            std::to_string(age::kFirstPlainYear) + "-9999)";
    return std::nullopt;
  }
  return civil;
}

std::string RecorderRatesText() {
  std::string text;
  for (const double rate : age::RecorderRates())
    text += (text.empty() ? "" : ", ") + ShortestText(rate);
  return text;
}

std::int64_t SynthFrameCount(const SynthOptions& options) {
  return std::llround(options.seconds * options.rate);
}

std::string WriteSynthFile(const std::string& path, const SynthOptions& options,
                           const output::Options& output_options, Reports* progress) {
  const age::HeaderSpec spec = MakeHeader(options);
  SynthOutput file;
  if (std::string problem = file.Open(path, output_options); !problem.empty()) return problem;

  const auto nch = static_cast<std::size_t>(options.channels);
  const std::int64_t frames = SynthFrameCount(options);
  const age::HeaderBytes header = age::EncodeHeader(spec);
  if (file.ToStderr()) progress = nullptr;
  if (progress != nullptr) {
    progress->StartWriting(path, static_cast<std::int64_t>(header.size()) +
                                     frames * static_cast<std::int64_t>(nch * kSampleBytes));
  }
  bool ok = file.Write(header.data(), header.size());
  if (ok && progress != nullptr) progress->AddBytes(static_cast<std::int64_t>(header.size()));

  std::vector<ChannelSignal> signals;
  std::vector<SampleCoding> codings;
  for (std::size_t k = 0; k < nch; ++k) {
    signals.emplace_back(k, options.rate, options.seed);
    codings.emplace_back(options.float_samples, spec.channels[k].pos_scale,
                         spec.channels[k].neg_scale);
  }
  const unsigned workers = options.jobs > 0 ? options.jobs : std::thread::hardware_concurrency();
  {
    BlockPipeline blocks(std::move(signals), std::move(codings), frames, std::max(workers, 1u));
    for (std::span<const std::uint8_t> block = blocks.Next(); ok && !block.empty();
         block = blocks.Next()) {
      ok = file.Write(block.data(), block.size());
      if (ok && progress != nullptr) progress->AddBytes(static_cast<std::int64_t>(block.size()));
    }
  }
  // A recording cut short would pass for a shorter one: a plain file that failed is
  // removed with its temporary, and never took OUT's name.
  if (ok) ok = file.Finish();
  if (progress != nullptr) {
    progress->AddFile(ok);
    progress->StopProgress();
  }
  if (!ok) return "cannot write the file: " + file.error();
  return {};
}

}  // namespace varlo::lib
