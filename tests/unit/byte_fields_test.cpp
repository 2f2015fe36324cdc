/*
 * Checks the writers that store integers, floats and text in a byte buffer at a given offset. A
 * test fills a buffer with 0xEE, makes one or more writes and compares raw bytes, so that both the
 * stored value and a stray write show. Typed values must come out little-endian, text must fill
 * its width exactly, and a field that does not fit whole must be refused with the buffer
 * unchanged. IntegerText differs in that it returns its characters instead of writing into a
 * buffer.
 */
#include "bytes/byte_fields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace varlo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A 16-byte buffer of 0xEE so that untouched bytes show.
Bytes Canvas() {
  return Bytes(16, 0xEE);
}

// Copies the bytes out for comparison. The range is not checked, so offset + width must stay
// within the buffer.
Bytes Field(const Bytes& buffer, std::size_t offset, std::size_t width) {
  return Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
               buffer.begin() + static_cast<std::ptrdiff_t>(offset + width));
}

// The std::function wrapper gives writers of different value types one signature, so that one loop
// can run them all.
struct TypedCase {
  const char* name;
  std::function<bool(ByteBuffer, std::ptrdiff_t)> write;
  Bytes expected;
};

TEST(ByteFields, TypedWritersStoreLittleEndianAndTouchOnlyTheirField) {
  const std::vector<TypedCase> cases = {
      {"int16 -1", [](ByteBuffer b, std::ptrdiff_t o) { return PutInt16(b, o, -1); }, {0xFF, 0xFF}},
      {"int16 32", [](ByteBuffer b, std::ptrdiff_t o) { return PutInt16(b, o, 32); }, {0x20, 0x00}},
      {"int32 0x80010001",
       [](ByteBuffer b, std::ptrdiff_t o) {
         // 0x80010001 is above the largest int32, so it is written as unsigned and converted
         // modulo 2^32, which keeps the bits.
         return PutInt32(b, o, static_cast<std::int32_t>(0x80010001u));
       },
       {0x01, 0x00, 0x01, 0x80}},
      {"float32 100",
       [](ByteBuffer b, std::ptrdiff_t o) { return PutFloat32(b, o, 100.0f); },
       {0x00, 0x00, 0xC8, 0x42}},
      {"float32 1",
       [](ByteBuffer b, std::ptrdiff_t o) { return PutFloat32(b, o, 1.0f); },
       {0x00, 0x00, 0x80, 0x3F}},
      {"float32 -0",
       [](ByteBuffer b, std::ptrdiff_t o) { return PutFloat32(b, o, -0.0f); },
       {0x00, 0x00, 0x00, 0x80}},
      {"float64 1",
       [](ByteBuffer b, std::ptrdiff_t o) { return PutFloat64(b, o, 1.0); },
       {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"int64 1",
       [](ByteBuffer b, std::ptrdiff_t o) { return PutInt64(b, o, 1); },
       {1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes buffer = Canvas();
    ASSERT_TRUE(c.write(buffer, 3));  // odd offset: fields need no alignment
    EXPECT_EQ(Field(buffer, 3, c.expected.size()), c.expected);
    EXPECT_EQ(buffer[2], 0xEE);
    // The widest field is 8 bytes and ends at byte 10, so the guard byte at 11 is still inside the
    // 16-byte buffer.
    EXPECT_EQ(buffer[3 + c.expected.size()], 0xEE);
  }
}

TEST(ByteFields, FloatBitPatternsPassUnchanged) {
  Bytes buffer = Canvas();
  // A signalling NaN: the exponent is all ones and the top mantissa bit is clear. Arithmetic on
  // the value would typically set that bit and turn the stored 0xA1 into 0xE1. Bytes are compared
  // because a NaN never equals itself.
  const float nan_with_payload = std::bit_cast<float>(0x7FA12345u);
  ASSERT_TRUE(PutFloat32(buffer, 0, nan_with_payload));
  EXPECT_EQ(Field(buffer, 0, 4), (Bytes{0x45, 0x23, 0xA1, 0x7F}));
  // The smallest subnormal, which would be stored as zero if the value passed through arithmetic
  // that flushes subnormals.
  const float subnormal = std::bit_cast<float>(0x00000001u);
  ASSERT_TRUE(PutFloat32(buffer, 4, subnormal));
  EXPECT_EQ(Field(buffer, 4, 4), (Bytes{0x01, 0, 0, 0}));
}

TEST(ByteFields, TextIsCutOrBlankPadded) {
  struct Case {
    std::string text;
    std::int32_t width;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"UNKNOWN", 16, "UNKNOWN         "},
      {std::string(48, 'x'), 64, std::string(48, 'x') + std::string(16, ' ')},
      {"abcdefghijklmnopqrst", 8, "abcdefgh"},
      {"", 3, "   "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bytes buffer(80, 0xEE);
    // Starting at 1 leaves a guard byte on each side; the widest row, 64, ends at byte 64 of 80.
    ASSERT_TRUE(PutText(buffer, 1, c.width, c.text));
    EXPECT_EQ(std::string(buffer.begin() + 1, buffer.begin() + 1 + c.width), c.expected);
    EXPECT_EQ(buffer[0], 0xEE);
    EXPECT_EQ(buffer[static_cast<std::size_t>(1 + c.width)], 0xEE);
  }
}

TEST(ByteFields, ZeroOrNegativeTextWidthWritesNothing) {
  for (std::int32_t width : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    Bytes buffer = Canvas();
    // The return value is left unchecked here; the buffer alone is what the test pins down.
    PutText(buffer, 2, width, "abc");
    EXPECT_EQ(buffer, Canvas());
  }
}

TEST(ByteFields, WritesReachingOutsideTheBufferAreRejectedWhole) {
  // Most rows miss by one byte, such as 13 + 4 = 17 against 16. Offset -3 with width 4 would still
  // reach byte 0, yet nothing may be clipped and written. The largest ptrdiff_t shows a bounds
  // check whose offset + width would overflow.
  const std::vector<std::function<bool(ByteBuffer)>> writes = {
      [](ByteBuffer b) { return PutInt16(b, 15, 1); },
      [](ByteBuffer b) { return PutInt32(b, 13, 1); },
      [](ByteBuffer b) { return PutInt64(b, 9, 1); },
      [](ByteBuffer b) { return PutFloat32(b, -1, 1.0f); },
      [](ByteBuffer b) { return PutFloat64(b, 16, 1.0); },
      [](ByteBuffer b) { return PutInt64(b, std::numeric_limits<std::ptrdiff_t>::max(), 1); },
      [](ByteBuffer b) { return PutText(b, 10, 7, "abcdefg"); },
      [](ByteBuffer b) { return PutText(b, -3, 4, "abcd"); },
      [](ByteBuffer b) { return PutText(b, 0, std::numeric_limits<std::int32_t>::max(), "a"); },
  };
  for (std::size_t i = 0; i < writes.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes buffer = Canvas();
    EXPECT_FALSE(writes[i](buffer));
    EXPECT_EQ(buffer, Canvas());
  }
  Bytes buffer = Canvas();
  EXPECT_TRUE(PutInt64(buffer, 8, -1));  // the last field that fits is written
  EXPECT_EQ(Field(buffer, 8, 8), Bytes(8, 0xFF));
}

TEST(ByteFields, IntegerTextIsLeftJustifiedIn12Characters) {
  const std::vector<std::pair<std::int32_t, std::string>> cases = {
      {0, "0           "},          {16, "16          "},
      {-5, "-5          "},         {65535, "65535       "},
      {2147483647, "2147483647  "}, {std::numeric_limits<std::int32_t>::min(), "-2147483648 "},
  };
  for (const auto& [value, expected] : cases) {
    const IntegerTextField text = IntegerText(value);
    // The string is built from an explicit length, so padding blanks count in the comparison. The
    // longest value, -2147483648, takes 11 characters and still gets one blank.
    EXPECT_EQ(std::string(text.data(), text.size()), expected) << value;
  }
}

}  // namespace
}  // namespace varlo
