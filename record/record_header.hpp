// The host's RecordHeader: 2048 bytes with fields at fixed byte offsets, followed by 16
// ChannelDescriptors of 54 bytes. Several fields are unaligned (the float64 at 956, the
// float32 and int32 fields of every other descriptor), so the header is only ever a byte
// buffer written field by field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bytes/byte_fields.hpp"

namespace varlo::record {

inline constexpr std::size_t kHeaderSize = 2048;
using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

// Record-level fields: byte offsets and, for texts, widths.
inline constexpr std::ptrdiff_t kTag = 0;
inline constexpr std::int32_t kTagWidth = 8;
inline constexpr std::ptrdiff_t kChannelCount = 8;  // int16
inline constexpr std::ptrdiff_t kValue10 = 10;      // int16
inline constexpr std::ptrdiff_t kValue12 = 12;      // int32
inline constexpr std::ptrdiff_t kSampleRate = 16;   // float64
inline constexpr std::ptrdiff_t kStartTime = 24;    // int32
inline constexpr std::ptrdiff_t kValue28 = 28;      // int32
inline constexpr std::ptrdiff_t kSampleCount = 40;  // int64
inline constexpr std::ptrdiff_t kValue58 = 58;      // int16
inline constexpr std::ptrdiff_t kValue60 = 60;      // int16
inline constexpr std::ptrdiff_t kIdentifier = 62;
inline constexpr std::int32_t kIdentifierWidth = 16;
inline constexpr std::ptrdiff_t kChannels = 88;
inline constexpr std::ptrdiff_t kValue952 = 952;  // int32
inline constexpr std::ptrdiff_t kValue956 = 956;  // float64, unaligned
inline constexpr std::ptrdiff_t kValue964 = 964;  // float64
inline constexpr std::ptrdiff_t kValue972 = 972;  // float32
inline constexpr std::ptrdiff_t kValue976 = 976;  // int32
inline constexpr std::ptrdiff_t kValue980 = 980;  // float32
inline constexpr std::ptrdiff_t kHeaderText = 1982;
inline constexpr std::int32_t kHeaderTextWidth = 64;
inline constexpr std::ptrdiff_t kEndMark = 2046;
inline constexpr std::int32_t kEndMarkWidth = 2;

inline constexpr char kDefaultTag[] = "<ATTXHD>";
inline constexpr char kImportedTag[] = "<ATEXHG>";
inline constexpr char kEndMarkText[] = "$$";
inline constexpr char kUnknownIdentifier[] = "UNKNOWN";

// ChannelDescriptor: offsets relative to the descriptor's first byte.
inline constexpr std::size_t kMaxChannels = 16;
inline constexpr std::size_t kDescriptorSize = 54;
inline constexpr std::ptrdiff_t kPresent = 0;  // int16
inline constexpr std::ptrdiff_t kValue2 = 2;   // int16
inline constexpr std::ptrdiff_t kValue4 = 4;   // int16
inline constexpr std::ptrdiff_t kValue6 = 6;   // float32
inline constexpr std::ptrdiff_t kNumberText = 10;
inline constexpr std::int32_t kNumberTextWidth = 4;
inline constexpr std::ptrdiff_t kChannelIdentifier = 14;
inline constexpr std::int32_t kChannelIdentifierWidth = 16;
inline constexpr std::ptrdiff_t kGain = 30;  // PackedRatio as int32

// A ratio in 32 bits: bit 31 set, denominator in bits 16..30, numerator in bits 0..15.
using PackedRatio = std::uint32_t;
inline constexpr PackedRatio kUnityGain = 0x80010001u;  // the ratio 1/1

static_assert(kChannels + kMaxChannels * kDescriptorSize == kValue952,
              "the record-level fields resume right after channel 16");
static_assert(kEndMark + kEndMarkWidth == kHeaderSize);

// Byte offset of the descriptor of channel 1..16 within the header.
constexpr std::ptrdiff_t DescriptorOffset(std::size_t channel) {
  return kChannels + static_cast<std::ptrdiff_t>(kDescriptorSize * (channel - 1));
}

// Turns one 54-byte descriptor into a default one, apart from its number text.
void SetChannelDefaults(ByteBuffer descriptor);

// Turns the buffer (at least 2048 bytes) into a default RecordHeader. The whole length is
// zeroed first, so nothing of what the buffer held survives.
void SetHeaderDefaults(ByteBuffer header);

}  // namespace varlo::record
