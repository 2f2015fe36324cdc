// The layout of a fuzz_reader input: a fixed prefix that picks the source, the kernel path
// and up to eight reads, then the file image itself. The seeds are written with
// EncodeReaderInput and the target reads them with DecodeReaderInput, so the two cannot
// drift apart. Bytes missing at the end of a short input count as zeros.
//
//   byte 0        the source, modulo 4 (SourceShape)
//   bytes 1..2    kShrunk: bytes the size claims beyond the image
//   byte 3        bits 0..6 the kernel path, modulo the paths available; bit 7 ReadWords
//   byte 4        the number of reads, modulo 8, plus 1
//   bytes 5..52   eight reads of 6 bytes: first frame and frame count (int16; the int16
//                 extremes stand for the int64 ones), selection length modulo 32 (0: every
//                 channel), buffer shape modulo 4 (BufferShape)
//   bytes 53..83  the selection's channels, one byte each (ChannelFromByte)
//   bytes 84..    the file image
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "bytes/le_bytes.hpp"

namespace varlo::fuzz {

enum class SourceShape : std::uint8_t {
  kExact,   // a regular file of exactly the image's bytes
  kShrunk,  // a regular file whose size, taken before it shrank, claims more bytes
  kStream,  // a pipe: read once, front to back, its size unknown
  kNoSize,  // a regular file whose size cannot be taken
};

enum class BufferShape : std::uint8_t {
  kExact,     // frames × channels words
  kOneShort,  // one word fewer: a bad request unless nothing is asked
  kRoomy,     // three words more, which must stay untouched
  kNone,      // no buffer at all
};

inline constexpr std::size_t kSourceByte = 0;
inline constexpr std::size_t kClaimedExtra = 1;
inline constexpr std::size_t kKernelByte = 3;
inline constexpr std::uint8_t kWordsBit = 0x80;
inline constexpr std::size_t kReadCountByte = 4;
inline constexpr std::size_t kReads = 5;
inline constexpr std::size_t kReadBytes = 6;
inline constexpr std::size_t kMaxReads = 8;
inline constexpr std::size_t kChannelBytes = kReads + kMaxReads * kReadBytes;
inline constexpr std::size_t kMaxSelection = 31;
inline constexpr std::size_t kPrefixBytes = kChannelBytes + kMaxSelection;
static_assert(kPrefixBytes == 84);

struct ReadSpec {
  std::int16_t first = 0;
  std::int16_t count = 0;
  std::uint8_t selection_length = 0;
  BufferShape buffer = BufferShape::kExact;
};

struct ReaderInput {
  SourceShape source = SourceShape::kExact;
  std::uint16_t claimed_extra = 0;
  std::uint8_t kernel = 0;
  bool words = false;
  std::vector<ReadSpec> reads;
  std::array<std::uint8_t, kMaxSelection> channels{};
  std::vector<std::uint8_t> image;
};

// A frame number or count: the int16 extremes stand for the int64 ones.
inline std::int64_t Widen(std::int16_t value) {
  if (value == std::numeric_limits<std::int16_t>::max())
    return std::numeric_limits<std::int64_t>::max();
  if (value == std::numeric_limits<std::int16_t>::min())
    return std::numeric_limits<std::int64_t>::min();
  return value;
}

// Mostly a channel of the file; 0xF0 is channel 0, 0xF1 the one above the count, and the
// bytes after it negative channels.
inline int ChannelFromByte(std::uint8_t byte, int channel_count) {
  if (byte < 0xF0) return byte % std::max(channel_count, 1) + 1;
  if (byte == 0xF0) return 0;
  if (byte == 0xF1) return channel_count + 1;
  return 0xF1 - static_cast<int>(byte);
}

inline ReaderInput DecodeReaderInput(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, kPrefixBytes> prefix{};
  std::copy_n(data.begin(), std::min(data.size(), prefix.size()), prefix.begin());
  ReaderInput input;
  input.source = static_cast<SourceShape>(prefix[kSourceByte] % 4);
  input.claimed_extra = load_u16_le(&prefix[kClaimedExtra]);
  input.kernel = static_cast<std::uint8_t>(prefix[kKernelByte] & ~kWordsBit);
  input.words = (prefix[kKernelByte] & kWordsBit) != 0;
  const std::size_t reads = prefix[kReadCountByte] % kMaxReads + 1;
  for (std::size_t r = 0; r < reads; ++r) {
    const std::uint8_t* bytes = &prefix[kReads + r * kReadBytes];
    input.reads.push_back({load_i16_le(bytes), load_i16_le(bytes + 2),
                           static_cast<std::uint8_t>(bytes[4] % (kMaxSelection + 1)),
                           static_cast<BufferShape>(bytes[5] % 4)});
  }
  std::copy_n(&prefix[kChannelBytes], kMaxSelection, input.channels.begin());
  if (data.size() > kPrefixBytes) input.image.assign(data.begin() + kPrefixBytes, data.end());
  return input;
}

inline std::vector<std::uint8_t> EncodeReaderInput(const ReaderInput& input) {
  std::vector<std::uint8_t> bytes(kPrefixBytes, 0);
  bytes[kSourceByte] = static_cast<std::uint8_t>(input.source);
  store_u16_le(&bytes[kClaimedExtra], input.claimed_extra);
  bytes[kKernelByte] = static_cast<std::uint8_t>(input.kernel | (input.words ? kWordsBit : 0));
  const std::size_t reads = std::clamp<std::size_t>(input.reads.size(), 1, kMaxReads);
  bytes[kReadCountByte] = static_cast<std::uint8_t>(reads - 1);
  for (std::size_t r = 0; r < reads && r < input.reads.size(); ++r) {
    std::uint8_t* out = &bytes[kReads + r * kReadBytes];
    const ReadSpec& spec = input.reads[r];
    store_u16_le(out, static_cast<std::uint16_t>(spec.first));
    store_u16_le(out + 2, static_cast<std::uint16_t>(spec.count));
    out[4] = spec.selection_length;
    out[5] = static_cast<std::uint8_t>(spec.buffer);
  }
  std::copy(input.channels.begin(), input.channels.end(), &bytes[kChannelBytes]);
  bytes.insert(bytes.end(), input.image.begin(), input.image.end());
  return bytes;
}

}  // namespace varlo::fuzz
