// The AGE file header: 2048 bytes at the start of the file, then the frames. Fields sit at
// fixed byte offsets, little-endian. Sixteen 64-byte channel blocks start at byte 512;
// block j - 1 describes channel j.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bytes/le_bytes.hpp"

namespace varlo::age {

inline constexpr std::size_t kHeaderSize = 2048;
using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

// The first stored year that means itself: the recorder reads the years below it as
// counting from 2000 (24 is 2024).
inline constexpr std::int32_t kFirstPlainYear = 1900;

// Record-level fields.
inline constexpr std::size_t kDay = 0;            // int16
inline constexpr std::size_t kMonth = 2;          // int16
inline constexpr std::size_t kYear = 4;           // int16, below kFirstPlainYear counts from 2000
inline constexpr std::size_t kHour = 6;           // int16
inline constexpr std::size_t kMinute = 8;         // int16
inline constexpr std::size_t kIntervalCode = 53;  // int8
inline constexpr std::size_t kChannelCount = 54;  // int8
inline constexpr std::size_t kSampleFormat = 55;  // byte, 0xFF = float samples
inline constexpr std::size_t kSecond = 140;       // int16
inline constexpr std::size_t kIdNumber = 142;     // uint16
inline constexpr std::size_t kFreeText = 152;     // 48 characters, no terminator
inline constexpr std::size_t kFreeTextWidth = 48;
inline constexpr std::size_t kChannelBlocks = 512;

// Record-level values that live inside channel block 0.
inline constexpr std::size_t kBlock0Word516 = 516;   // int16 (channel 1's id, read signed)
inline constexpr std::size_t kBlock0Word518 = 518;   // int16
inline constexpr std::size_t kBlock0Float532 = 532;  // float32
inline constexpr std::size_t kBlock0Float536 = 536;  // float32
inline constexpr std::size_t kBlock0Float540 = 540;  // float32

// A header describes 1..16 channels, one channel block each.
inline constexpr int kMinChannels = 1;
inline constexpr std::size_t kMaxChannels = 16;

// Channel block fields, relative to the block's first byte.
inline constexpr std::size_t kChannelBlockSize = 64;
inline constexpr std::size_t kGainCode = 2;         // uint8
inline constexpr std::size_t kChannelIdNumber = 4;  // uint16
inline constexpr std::size_t kChannelWord14 = 14;   // int16
inline constexpr std::size_t kPosScale = 32;        // float32, for decoded values above 0
inline constexpr std::size_t kNegScale = 60;        // float32, for decoded values 0 and below

inline constexpr std::uint8_t kFloatSampleFormat = 0xFF;

static_assert(kChannelBlocks + kMaxChannels * kChannelBlockSize <= kHeaderSize);

inline constexpr int kMinIntervalCode = -2;
inline constexpr int kMaxIntervalCode = 5;
// Sample interval in milliseconds for interval codes -2..5. The first entry really is
// 0.128 ms, and codes -1 and 5 both mean 0.25 ms.
inline constexpr std::array<double, 8> kIntervalTable = {0.128, 0.25, 0.5, 1, 2, 4, 8, 0.25};
// Channel gain for gain codes 0..8; codes beyond the table give 0, like 6 to 8.
inline constexpr std::array<std::int32_t, 9> kGainTable = {0, 1, 1, 8, 16, 64, 0, 0, 0};

constexpr bool ChannelCountInRange(int channels) {
  return channels >= kMinChannels && channels <= static_cast<int>(kMaxChannels);
}
constexpr bool IntervalCodeInRange(int interval_code) {
  return interval_code >= kMinIntervalCode && interval_code <= kMaxIntervalCode;
}
// The ranges as every message names them: "1..16" and "-2..5", or with `between` " to ",
// "1 to 16" and "-2 to 5".
std::string ChannelRangeText(std::string_view between = "..");
std::string IntervalCodeRangeText(std::string_view between = "..");

// Interval in milliseconds; nullopt for a code outside -2..5.
std::optional<double> IntervalTable(int interval_code);
// Samples per second, 1000 over the interval; nullopt for a code outside -2..5.
std::optional<double> SampleRateOf(int interval_code);
// Gain for a gain code; 0 for codes above 8.
std::int32_t GainTable(unsigned gain_code);

// Read-only view of a 2048-byte AGE header with one typed accessor per field.
class HeaderView {
 public:
  explicit HeaderView(std::span<const std::uint8_t, kHeaderSize> bytes) : bytes_(bytes) {}

  std::int16_t day() const { return I16(kDay); }
  std::int16_t month() const { return I16(kMonth); }
  std::int16_t year() const { return I16(kYear); }
  std::int16_t hour() const { return I16(kHour); }
  std::int16_t minute() const { return I16(kMinute); }
  std::int16_t second() const { return I16(kSecond); }
  std::int8_t interval_code() const { return load_i8(&bytes_[kIntervalCode]); }
  std::int8_t channel_count() const { return load_i8(&bytes_[kChannelCount]); }
  std::uint8_t sample_format() const { return bytes_[kSampleFormat]; }
  bool float_samples() const { return sample_format() == kFloatSampleFormat; }
  std::uint16_t id_number() const { return load_u16_le(&bytes_[kIdNumber]); }
  std::string_view free_text() const {
    return {reinterpret_cast<const char*>(&bytes_[kFreeText]), kFreeTextWidth};
  }

  std::int16_t block0_word516() const { return I16(kBlock0Word516); }
  std::int16_t block0_word518() const { return I16(kBlock0Word518); }
  float block0_float532() const { return F32(kBlock0Float532); }
  float block0_float536() const { return F32(kBlock0Float536); }
  float block0_float540() const { return F32(kBlock0Float540); }
  std::uint32_t block0_float540_bits() const { return load_u32_le(&bytes_[kBlock0Float540]); }

  // Channel fields, channel counted from 1 to 16.
  std::uint8_t gain_code(std::size_t channel) const { return bytes_[Block(channel) + kGainCode]; }
  std::uint16_t channel_id_number(std::size_t channel) const {
    return load_u16_le(&bytes_[Block(channel) + kChannelIdNumber]);
  }
  std::int16_t channel_word14(std::size_t channel) const {
    return I16(Block(channel) + kChannelWord14);
  }
  float pos_scale(std::size_t channel) const { return F32(Block(channel) + kPosScale); }
  float neg_scale(std::size_t channel) const { return F32(Block(channel) + kNegScale); }

  std::span<const std::uint8_t, kHeaderSize> bytes() const { return bytes_; }

 private:
  static std::size_t Block(std::size_t channel) {
    return kChannelBlocks + kChannelBlockSize * (channel - 1);
  }
  std::int16_t I16(std::size_t offset) const { return load_i16_le(&bytes_[offset]); }
  float F32(std::size_t offset) const { return load_f32_le(&bytes_[offset]); }

  std::span<const std::uint8_t, kHeaderSize> bytes_;
};

// The field that keeps a header from being translated. The channel count must lie in 1..16
// (the header has sixteen channel blocks and the record sixteen descriptors) and the
// interval code in -2..5 (the interval table's range); when both are out of range the
// channel count is named.
enum class HeaderFault {
  kNone,             // the header can be translated
  kBadChannelCount,  // the channel count is outside 1..16
  kBadIntervalCode,  // the interval code is outside -2..5
};

HeaderFault FindHeaderFault(const HeaderView& header);

// One line naming the field and its value, e.g. "channel count 17 is outside 1..16"; empty
// for kNone.
std::string HeaderFaultText(HeaderFault fault, const HeaderView& header);

}  // namespace varlo::age
