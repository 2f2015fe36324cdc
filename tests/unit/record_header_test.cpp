/*
 * Checks the default contents and layout of a binary record header. The expected header is
 * assembled here from literal bytes and offsets rather than from the production constants, so a
 * shifted field or a wrong default shows as a byte difference. SetHeaderDefaults is then run over
 * zeroed, used and oversized buffers, and the results are compared with that model. Channel
 * descriptors are 54 bytes each, start at byte 88 and are numbered from 1. The last test ties the
 * offset function and the single-descriptor writer to the same layout.
 */
#include "record/record_header.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::record {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes TextBytes(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Overwrites bytes in place and never grows the header; the caller must keep offset plus length
// inside it.
void Place(HeaderBytes& header, std::size_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), header.begin() + static_cast<std::ptrdiff_t>(offset));
}

Bytes Slice(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  return Bytes(first, first + static_cast<std::ptrdiff_t>(width));
}

// The default descriptor of channel k, written out byte by byte.
Bytes ExpectedDescriptor(int channel) {
  // Padding to 4 characters keeps the fields after the number at fixed places: 1 becomes "1" and
  // three blanks, 16 becomes "16" and two.
  std::string number = std::to_string(channel);
  number.resize(4, ' ');
  return Concat({
      {0x00, 0x00},              // Present 0
      {0x01, 0x00},              // Value2 1
      {0x01, 0x00},              // Value4 1
      {0x00, 0x00, 0xC8, 0x42},  // Value6 100.0
      TextBytes(number),
      TextBytes("UNKNOWN         "),
      {0x01, 0x00, 0x01, 0x80},  // Gain 1/1
      Bytes(20, 0x00),
  });
}

// A default header assembled from its byte lists; every byte not listed stays zero.
HeaderBytes ExpectedDefaultHeader() {
  HeaderBytes header{};
  Place(header, 0, TextBytes("<ATTXHD>"));
  Place(header, 10, {0x20, 0x00});
  // The double 1.0, low byte first, in bytes 16 to 23.
  Place(header, 16, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F});
  Place(header, 62, TextBytes("UNKNOWN         "));
  for (int k = 1; k <= 16; ++k) {
    // Channel 1 lands at 88 and channel 16 at 88 + 54 * 15 = 898, so the last descriptor ends at
    // byte 951.
    Place(header, 88 + 54 * static_cast<std::size_t>(k - 1), ExpectedDescriptor(k));
  }
  Place(header, 980, {0x00, 0x00, 0x80, 0x3F});
  Place(header, 2046, TextBytes("$$"));
  return header;
}

HeaderBytes DefaultHeader() {
  HeaderBytes header{};
  SetHeaderDefaults(header);
  return header;
}

TEST(RecordHeaderDefaults, WholeHeaderMatchesItsByteLists) {
  const HeaderBytes actual = DefaultHeader();
  const HeaderBytes expected = ExpectedDefaultHeader();
  for (std::size_t i = 0; i < kHeaderSize; ++i) {
    // Stopping at the first mismatch names one offset, which is easier to trace to a field than a
    // dump of both headers.
    ASSERT_EQ(actual[i], expected[i]) << "first difference at byte " << i;
  }
  // The header text is zero bytes, not blanks, until a translation writes it.
  EXPECT_EQ(Slice(actual, 1982, 64), Bytes(64, 0x00));
}

TEST(RecordHeaderDefaults, EveryChannelHasTheDefaultDescriptor) {
  const HeaderBytes header = DefaultHeader();
  for (int k = 1; k <= 16; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(Slice(header, 88 + 54 * static_cast<std::size_t>(k - 1), 54), ExpectedDescriptor(k));
  }
}

TEST(RecordHeaderDefaults, NumberTextIsTheChannelNumberBlankPadded) {
  const struct {
    int channel;
    const char* text;
  } cases[] = {{1, "1   "}, {9, "9   "}, {10, "10  "}, {16, "16  "}};
  const HeaderBytes header = DefaultHeader();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    // The number text sits 10 bytes into a descriptor, after three 2-byte fields and one 4-byte
    // field. For channel 16 that is 88 + 810 + 10 = 908.
    const std::size_t number_text = 88 + 54 * static_cast<std::size_t>(c.channel - 1) + 10;
    EXPECT_EQ(Slice(header, number_text, 4), TextBytes(c.text));
  }
}

TEST(RecordHeaderDefaults, AnyPreviousContentIsReplacedWhole) {
  // Starts from valid defaults and alters a few fields, so leftovers in an otherwise plausible
  // header are covered as well as plain fills.
  HeaderBytes translated_like = DefaultHeader();
  Place(translated_like, 0, TextBytes("<ATEXHG>"));
  Place(translated_like, 8, {0x03, 0x00});
  Place(translated_like, 88, {0xFF, 0xFF});
  Place(translated_like, 1982, Bytes(64, 'x'));
  HeaderBytes all_ones;
  all_ones.fill(0xFF);
  HeaderBytes noise;
  std::uint32_t state = 7;
  for (auto& byte : noise) {
    // A simple generator with a fixed seed: the unsigned arithmetic wraps modulo 2^32, so every
    // run sees the same noise. The top byte is used because the low bits of such a generator
    // repeat quickly.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  const struct {
    const char* name;
    HeaderBytes before;
  } cases[] = {{"translated", translated_like}, {"all 0xFF", all_ones}, {"noise", noise}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeaderBytes header = c.before;
    SetHeaderDefaults(header);
    EXPECT_EQ(header, ExpectedDefaultHeader());
  }
}

TEST(RecordHeaderDefaults, ZeroFillCoversTheWholeLengthGiven) {
  // The extra 16 bytes show that the fill follows the length of the buffer passed, not the header
  // size. A caller must therefore pass only the bytes it is willing to lose.
  Bytes buffer(kHeaderSize + 16, 0xEE);
  SetHeaderDefaults(buffer);
  const HeaderBytes expected = ExpectedDefaultHeader();
  EXPECT_EQ(Slice(buffer, 0, kHeaderSize), Bytes(expected.begin(), expected.end()));
  EXPECT_EQ(Slice(buffer, kHeaderSize, 16), Bytes(16, 0x00));
}

TEST(RecordHeaderLayout, DescriptorsEndAt141And951) {
  EXPECT_EQ(DescriptorOffset(1), 88);
  EXPECT_EQ(DescriptorOffset(2), 142);  // channel 1 ends at 141
  EXPECT_EQ(DescriptorOffset(16) + static_cast<std::ptrdiff_t>(kDescriptorSize), 952);
  EXPECT_EQ(kValue952, 952);  // the record-level fields resume right after byte 951

  // One descriptor's defaults stay inside its 54 bytes and leave the number text zero.
  for (std::size_t channel : {std::size_t{1}, std::size_t{16}}) {
    SCOPED_TRACE(channel);
    Bytes canvas(kHeaderSize, 0xEE);
    const auto first = static_cast<std::size_t>(DescriptorOffset(channel));
    // Only the descriptor's own 54 bytes are handed over, while the guards on both sides belong to
    // the larger canvas.
    SetChannelDefaults(ByteBuffer(canvas).subspan(first, kDescriptorSize));
    EXPECT_EQ(canvas[first - 1], 0xEE);
    EXPECT_EQ(canvas[first + kDescriptorSize], 0xEE);
    Bytes expected = ExpectedDescriptor(1);
    // The writer is given no channel number, so it cannot fill in the text at bytes 10 to 13. With
    // those zeroed, the model for channel 1 serves for channel 16 too.
    std::fill_n(expected.begin() + 10, 4, std::uint8_t{0x00});
    EXPECT_EQ(Slice(canvas, first, kDescriptorSize), expected);
  }
}

}  // namespace
}  // namespace varlo::record
