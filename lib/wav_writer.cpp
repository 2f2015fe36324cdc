// WAV: float32 (the calibrated values bit for bit), or 24- or 32-bit integers where full
// scale is 1.0, with the recording's start, exact rate and scale factor in bext and INFO.
// The header is written by hand so that the sizes can be known before the frames (for the
// standard output) or be filled in at the end (for a stream input), and so that the samples
// go to the file as they are.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "bytes/le_bytes.hpp"
#include "lib/byte_output.hpp"
#include "lib/format_writers.hpp"
#include "lib/number_text.hpp"
#include "lib/wav_layout.hpp"

namespace varlo::lib {
namespace {

WavEncoding EncodingOf(WavSample sample) {
  switch (sample) {
    case WavSample::kFloat:
      return WavEncoding::kFloat32;
    case WavSample::kInt24:
      return WavEncoding::kPcm24;
    case WavSample::kInt32:
      return WavEncoding::kPcm32;
  }
  return WavEncoding::kFloat32;
}

// Non-ASCII bytes of the recorder's Latin-1 text become '?' in bext, which holds ASCII.
std::string Ascii(std::string_view text) {
  std::string ascii(text);
  for (char& c : ascii) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) c = '?';
  }
  return ascii;
}

// An integer sample at full scale 2^(bits-1): rounded to nearest, clipped to the range;
// NaN becomes 0. `changes` counts either.
std::int64_t ToInteger(double value, int bits, StoredChanges& changes) {
  const double full = std::ldexp(1.0, bits - 1);
  if (std::isnan(value)) {
    changes.nan_zeroed += 1;
    return 0;
  }
  const double rounded = std::nearbyint(value * full);
  if (rounded < -full || rounded > full - 1) changes.clipped += 1;
  return static_cast<std::int64_t>(std::clamp(rounded, -full, full - 1));
}

// Float samples are stored as they are; beyond full scale, players and converters clip them.
// Counted on the bits, which the compiler takes four or more at a time: a magnitude above
// 1.0 and not NaN (whose magnitude compares false) is a word of its sign bit cleared above
// 1.0's and at most infinity's.
std::int64_t BeyondFullScale(const float* values, std::size_t count) {
  constexpr std::uint32_t kOne = 0x3F800000u, kInfinity = 0x7F800000u, kMagnitude = 0x7FFFFFFFu;
  constexpr std::size_t kBlock = std::size_t{1} << 20;  // far below a 32-bit counter's end
  std::int64_t beyond = 0;
  for (std::size_t start = 0; start < count; start += kBlock) {
    const std::size_t end = std::min(count, start + kBlock);
    std::uint32_t in_block = 0;
    for (std::size_t i = start; i < end; ++i) {
      const std::uint32_t magnitude = std::bit_cast<std::uint32_t>(values[i]) & kMagnitude;
      in_block += static_cast<std::uint32_t>(magnitude > kOne) &
                  static_cast<std::uint32_t>(magnitude <= kInfinity);
    }
    beyond += in_block;
  }
  return beyond;
}

WavDescription Describe(const RecordingFacts& facts, const WriterSettings& settings) {
  WavDescription d;
  d.channels = facts.channel_count();
  d.sample_rate = WavSampleRate(facts.sample_rate);
  d.encoding = EncodingOf(settings.wav_sample);
  const int decimals = facts.time_decimals();
  const std::string start = FormatIsoInstant(facts.start, decimals);
  const std::string rate = ShortestText(facts.sample_rate);
  const std::string scale = ShortestText(settings.scale);
  const std::string identifier = std::to_string(facts.identifier);
  d.description = "AGE recording " + identifier + ", start " + start + ", " + rate +
                  " Hz, values x " + scale + ": " + Ascii(facts.free_text);
  d.originator = "varlo";
  d.originator_reference = identifier;
  // The date field holds four-digit years only; the start for any year is in the texts.
  const std::string whole = FormatIsoInstant({facts.start.seconds, 0}, 0);
  if (whole.size() == 20) {
    d.origination_date = whole.substr(0, 10);
    d.origination_time = whole.substr(11, 8);
  }
  constexpr std::int64_t kDay = 86400;
  const std::int64_t of_day = ((facts.start.seconds % kDay) + kDay) % kDay;
  const std::int64_t of_day_ns = of_day * kNanosPerSecond + facts.start.nanoseconds;
  // Samples since midnight at the stored rate: of_day_ns * rate / 1e9, without overflow.
  d.time_reference = static_cast<std::uint64_t>(
      std::llround(static_cast<double>(of_day_ns) / 1e9 * d.sample_rate));
  const std::string bits = std::to_string(8 * BytesPerSample(d.encoding));
  std::string keys =
      "rate=" + rate + " start=" + start + " scale=" + scale + " identifier=" + identifier +
      " sample=" + (d.encoding == WavEncoding::kFloat32 ? "float" : "int" + bits) + " channels=";
  for (std::size_t i = 0; i < facts.channels.size(); ++i) {
    keys += (i > 0 ? "," : "") + facts.channels[i].column;
  }
  d.coding_history = "A=PCM,F=" + rate + ",W=" + bits +
                     ",M=" + (d.channels == 1 ? "mono" : "multitrack") +
                     ",T=varlo " VARLO_VERSION "; " + keys + "\r\n";
  d.info = {{"INAM", "AGE recording " + identifier},
            {"ICRD", start},
            {"ICMT", keys},
            {"ISFT", "varlo " VARLO_VERSION}};
  return d;
}

class WavWriter final : public RecordWriter {
 public:
  explicit WavWriter(const WriterSettings& settings) : settings_(settings) {}

  bool Open(const std::string& path, const RecordingFacts& facts) override {
    description_ = Describe(facts, settings_);
    if (static_cast<double>(description_.sample_rate) != facts.sample_rate) {
      changes_.stored_rate = description_.sample_rate;
    }
    channels_ = static_cast<std::size_t>(facts.channel_count());
    frames_known_ = facts.frames.has_value();
    if (!out_.Open(path, settings_.output, settings_.standard_output)) return Fail(out_.error());
    const std::uint64_t frames = static_cast<std::uint64_t>(facts.frames.value_or(0));
    const std::vector<std::uint8_t> header = Header(frames);
    header_bytes_ = header.size();
    return out_.Write(header.data(), header.size()) || Fail(out_.error());
  }

  bool Write(const float* block, std::int64_t frames) override {
    const std::size_t count = channels_ * static_cast<std::size_t>(frames);
    if (description_.encoding == WavEncoding::kFloat32 && settings_.scale == 1 &&
        std::endian::native == std::endian::little) {
      changes_.clipped += BeyondFullScale(block, count);
      data_bytes_ += count * 4;
      return out_.Write(block, count * 4) || Fail(out_.error());
    }
    const int width = BytesPerSample(description_.encoding);
    bytes_.resize(count * static_cast<std::size_t>(width));
    std::uint8_t* p = bytes_.data();
    for (std::size_t i = 0; i < count; ++i, p += width) {
      const double value = static_cast<double>(block[i]) * settings_.scale;
      switch (description_.encoding) {
        case WavEncoding::kFloat32: {
          const auto stored = static_cast<float>(value);
          changes_.clipped += BeyondFullScale(&stored, 1);
          store_f32_le(p, stored);
          break;
        }
        case WavEncoding::kPcm24: {
          const auto word = static_cast<std::uint32_t>(ToInteger(value, 24, changes_));
          p[0] = static_cast<std::uint8_t>(word);
          p[1] = static_cast<std::uint8_t>(word >> 8);
          p[2] = static_cast<std::uint8_t>(word >> 16);
          break;
        }
        case WavEncoding::kPcm32:
          store_u32_le(p, static_cast<std::uint32_t>(ToInteger(value, 32, changes_)));
          break;
      }
    }
    data_bytes_ += bytes_.size();
    return out_.Write(bytes_.data(), bytes_.size()) || Fail(out_.error());
  }

  StoredChanges Changes() const override { return changes_; }

  bool Finish(std::int64_t frames_written) override {
    if (!error_.empty()) return false;
    if ((data_bytes_ & 1) != 0) {
      const std::uint8_t pad = 0;
      if (!out_.Write(&pad, 1)) return Fail(out_.error());
    }
    if (!frames_known_) {
      const std::vector<std::uint8_t> header = Header(static_cast<std::uint64_t>(frames_written));
      if (!out_.WriteAt(0, header.data(), header.size())) return Fail(out_.error());
    }
    return out_.Commit() || Fail(out_.error());
  }

 private:
  std::vector<std::uint8_t> Header(std::uint64_t frames) const {
    const std::uint64_t data_bytes =
        frames * channels_ * static_cast<std::uint64_t>(BytesPerSample(description_.encoding));
    return WavHeader(description_, data_bytes, frames, data_bytes > settings_.wav_data_limit);
  }

  WriterSettings settings_;
  WavDescription description_;
  ByteOutput out_;
  std::size_t channels_ = 0;
  bool frames_known_ = true;
  std::size_t header_bytes_ = 0;
  std::uint64_t data_bytes_ = 0;
  std::vector<std::uint8_t> bytes_;
  StoredChanges changes_;
};

}  // namespace

std::unique_ptr<RecordWriter> MakeWavWriter(const WriterSettings& settings) {
  return std::make_unique<WavWriter>(settings);
}

}  // namespace varlo::lib
