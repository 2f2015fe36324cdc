#include "synth.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

#include "age/age_writer.hpp"
#include "bytes/le_bytes.hpp"
#include "common/safe_output.hpp"

namespace varlo::cli {
namespace {

constexpr std::size_t kChunkFrames = 4096;
constexpr std::int32_t kMaxCode = 8388607;  // the largest 24-bit sample
constexpr std::int32_t kMinCode = -8388608;

// splitmix64: small, fast, and the same sequence on every platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [-1, 1).
  double Signed() { return static_cast<double>(Next() >> 11) * 0x1p-52 - 1.0; }

 private:
  std::uint64_t state_;
};

// What one channel records: three sines well below the Nyquist rate, noise, and a level
// that jumps every so often, in the channel's physical units.
class ChannelSignal {
 public:
  ChannelSignal(std::size_t channel, double rate, std::uint64_t seed)
      : random_(seed * 0x100000001B3ull + channel), rate_(rate) {
    const double spread = 1.0 + 0.137 * static_cast<double>(channel);
    constexpr std::array<double, 3> kShare = {0.0013, 0.011, 0.071};  // of the rate
    constexpr std::array<double, 3> kAmplitude = {0.45, 0.2, 0.08};
    for (std::size_t k = 0; k < kShare.size(); ++k) {
      step_[k] = 2.0 * std::numbers::pi * kShare[k] * spread;
      amplitude_[k] = kAmplitude[k];
      phase_[k] = std::numbers::pi * (random_.Signed() + 1.0);
    }
    NextLevel(0);
  }

  double At(std::int64_t frame) {
    if (frame >= level_until_) NextLevel(frame);
    const auto n = static_cast<double>(frame);
    double value = level_;
    for (std::size_t k = 0; k < step_.size(); ++k) {
      value += amplitude_[k] * std::sin(step_[k] * n + phase_[k]);
    }
    return value + 0.02 * (random_.Signed() + random_.Signed());
  }

 private:
  void NextLevel(std::int64_t frame) {
    level_ = 0.3 * random_.Signed();
    // Between a quarter of a second and two seconds until the next step.
    const double hold = rate_ * (0.25 + 0.875 * (random_.Signed() + 1.0));
    level_until_ = frame + std::max<std::int64_t>(1, static_cast<std::int64_t>(hold));
  }

  Random random_;
  double rate_;
  std::array<double, 3> step_{}, amplitude_{}, phase_{};
  double level_ = 0.0;
  std::int64_t level_until_ = 0;
};

// The word that the recorder stores for a value: the 24-bit code that the channel's factor
// for the value's sign turns back into it, clipped to the 24-bit range.
std::uint32_t IntegerWord(double value, float pos_scale, float neg_scale) {
  const double factor = value > 0 ? pos_scale : neg_scale;
  const double code = std::clamp(std::round(value / factor), double{kMinCode}, double{kMaxCode});
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(code)) & 0x00FFFFFFu;
}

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

std::int64_t SynthFrameCount(const SynthOptions& options) {
  return std::llround(options.seconds * options.rate);
}

std::string WriteSynthFile(const std::string& path, const SynthOptions& options,
                           const output::Options& output_options) {
  const age::HeaderSpec spec = MakeHeader(options);
  SynthOutput file;
  if (std::string problem = file.Open(path, output_options); !problem.empty()) return problem;

  const age::HeaderBytes header = age::EncodeHeader(spec);
  bool ok = file.Write(header.data(), header.size());

  const auto nch = static_cast<std::size_t>(options.channels);
  std::vector<ChannelSignal> signals;
  for (std::size_t k = 0; k < nch; ++k) signals.emplace_back(k, options.rate, options.seed);
  std::vector<std::uint8_t> chunk(kChunkFrames * nch * 4);

  const std::int64_t frames = SynthFrameCount(options);
  for (std::int64_t done = 0; ok && done < frames;) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(frames - done, kChunkFrames));
    std::uint8_t* out = chunk.data();
    for (std::size_t f = 0; f < n; ++f) {
      for (std::size_t k = 0; k < nch; ++k, out += 4) {
        const double value = signals[k].At(done + static_cast<std::int64_t>(f));
        const age::ChannelSpec& channel = spec.channels[k];
        if (options.float_samples) {
          store_f32_le(out, static_cast<float>(value));
        } else {
          store_u32_le(out, IntegerWord(value, channel.pos_scale, channel.neg_scale));
        }
      }
    }
    ok = file.Write(chunk.data(), n * nch * 4);
    done += static_cast<std::int64_t>(n);
  }
  // A recording cut short would pass for a shorter one: a plain file that failed is
  // removed with its temporary, and never took OUT's name.
  if (ok) ok = file.Finish();
  if (!ok) return "cannot write the file: " + file.error();
  return {};
}

}  // namespace varlo::cli
