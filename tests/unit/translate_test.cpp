/*
 * Checks how an AGE header is turned into a 2048-byte record header and a start time in epoch
 * seconds. A test usually fills a HeaderSpec, has EncodeHeader lay it out as bytes, and passes
 * those to Translate; a few patch the encoded bytes first. The record that comes back is compared
 * either in slices at literal offsets or as a whole against the defaults with the expected fields
 * laid over them. Expected bytes are built by hand, low byte first, so that an offset, width or
 * byte order that changes in the translator shows up here.
 */
#include "age/translate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "age/age_writer.hpp"
#include "age/numeric.hpp"
#include "record/record_header.hpp"

namespace varlo::age {
namespace {

namespace rec = varlo::record;
using Bytes = std::vector<std::uint8_t>;

// The start time is kept beside the record because TranslateHeader returns it instead of storing
// it: the record's bytes 24 to 27 stay zero.
struct Translated {
  rec::HeaderBytes record{};
  std::int32_t start = 0;
};

// Translates into a buffer full of leftovers, as the plug-in's reused buffer would be.
Translated Translate(const HeaderBytes& age) {
  Translated out;
  // A zeroed buffer would hide a byte the translator forgets to clear; 0xEE makes it differ from
  // the expected zeros and defaults.
  out.record.fill(0xEE);
  out.start = TranslateHeader(HeaderView(age), out.record);
  return out;
}

// The baseline for whole-record and descriptor comparisons: a test lays its expected fields over
// this, and whatever it does not lay over must come back as the default.
rec::HeaderBytes Defaults() {
  rec::HeaderBytes header{};
  rec::SetHeaderDefaults(header);
  return header;
}

// Nothing is checked here: offset + width must not exceed the size of bytes, or the copy reads
// past the end.
Bytes Slice(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
  const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(offset);
  return Bytes(first, first + static_cast<std::ptrdiff_t>(width));
}

// Writes the lowest byte first, so Le(0x80010008, 4) gives 08 00 01 80. The width may be at most
// 8, since a shift by 64 bits or more is undefined.
Bytes Le(std::uint64_t value, std::size_t width) {
  Bytes bytes(width);
  for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}
Bytes F64(double value) {
  return Le(std::bit_cast<std::uint64_t>(value), 8);
}
Bytes F32(float value) {
  return Le(std::bit_cast<std::uint32_t>(value), 4);
}
// Takes the characters without a terminator. A literal passed here ends at its first NUL, so text
// with an embedded NUL has to be built as Bytes.
Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Overwrites in place without a bounds check; where two calls overlap, the later one wins.
void Place(rec::HeaderBytes& header, std::size_t offset, const Bytes& bytes) {
  std::copy(bytes.begin(), bytes.end(), header.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Channels count from 1: channel 1 starts at 88, channel 2 at 142, and channel 16 at 898, ending
// at 952 where the next record-level field begins. Channel 0 would wrap around to 34, inside the
// record-level fields.
std::size_t Descriptor(std::size_t channel) {
  return 88 + 54 * (channel - 1);
}

// ASSERT_EQ leaves only this helper, so a mismatch reports its first byte instead of up to 2048
// failures, and the calling test carries on.
void ExpectSameHeader(const rec::HeaderBytes& actual, const rec::HeaderBytes& expected) {
  for (std::size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "first difference at byte " << i;
  }
}

TEST(TranslateHeader, WritesEveryFieldAndNothingElse) {
  HeaderSpec spec;
  spec.year = 2021;
  spec.month = 6;
  spec.day = 15;
  spec.hour = 12;
  spec.minute = 30;
  spec.second = 45;
  spec.interval_code = 1;
  spec.channel_count = 2;
  spec.id_number = 1234;
  // Fills all 48 bytes of the source text; the record's field is 64 wide, so 16 blanks follow, up
  // to the end mark at 2046.
  spec.free_text = std::string(40, 'f') + "12345678";
  spec.block0_word518 = -300;
  spec.block0_float532 = -1e30f;
  spec.block0_float536 = 0.1f;
  spec.block0_float540 = 2.5f;
  // Gain code 3 becomes the ratio 8, the id 0xFFFE becomes the text 65534, and -12 becomes a
  // float. As the signed word at 516 the same id is -2, hence FE FF FF FF at 952.
  spec.channels[0] = {3, 0xFFFE, -12, 1.0f, 1.0f};  // its id is also the word at 516
  spec.channels[1] = {5, 77, 250, 1.0f, 1.0f};
  spec.channels[2] = {4, 88, 9, 1.0f, 1.0f};  // beyond the channel count

  rec::HeaderBytes expected = Defaults();
  Place(expected, 0, Text("<ATEXHG>"));
  Place(expected, 8, {0x02, 0x00});
  Place(expected, 16, {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x8F, 0x40});  // 1000.0
  Place(expected, 58, {0x1F, 0x00});
  Place(expected, 62, Text("1234            "));
  Place(expected, 952, {0xFE, 0xFF, 0xFF, 0xFF});
  // The two widened floats change places: 536 goes to 956 and 532 to 964. Their values differ
  // widely, so an exchange would show. The double expected is 0.1f widened, which is not the
  // double 0.1.
  Place(expected, 956, F64(static_cast<double>(0.1f)));
  Place(expected, 964, F64(static_cast<double>(-1e30f)));
  Place(expected, 972, {0x00, 0x00, 0x20, 0x40});  // 2.5f
  // -300 is 0xFED4 in 16 bits; sign extension to 32 bits gives D4 FE FF FF.
  Place(expected, 976, {0xD4, 0xFE, 0xFF, 0xFF});
  Place(expected, 1982, Text(spec.free_text + std::string(16, ' ')));
  const std::size_t one = Descriptor(1), two = Descriptor(2);
  Place(expected, one, {0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00});
  // The float ends at byte 10 of the descriptor and the text starts at 14; the four bytes between
  // are not placed, so they must keep their defaults.
  Place(expected, one + 6, F32(-12.0f));
  Place(expected, one + 14, Text("65534           "));
  Place(expected, one + 30, {0x08, 0x00, 0x01, 0x80});
  Place(expected, two, {0xFF, 0xFF, 0x01, 0x00, 0x01, 0x00});
  Place(expected, two + 6, F32(250.0f));
  Place(expected, two + 14, Text("77              "));
  Place(expected, two + 30, {0x40, 0x00, 0x01, 0x80});

  const Translated out = Translate(EncodeHeader(spec));
  ExpectSameHeader(out.record, expected);
  EXPECT_EQ(out.start, CivilToEpochSeconds(2021, 6, 15, 12, 30, 45));
}

TEST(TranslateHeader, FixedFieldsAndUntouchedDefaults) {
  const Translated out = Translate(EncodeHeader(HeaderSpec{}));
  const struct {
    const char* name;
    std::size_t offset;
    Bytes bytes;
  } cases[] = {
      {"Tag", 0, Text("<ATEXHG>")},
      {"Value10", 10, {0x20, 0x00}},
      {"Value12", 12, Bytes(4, 0)},
      {"StartTime, the driver's to write", 24, Bytes(4, 0)},
      {"Value28", 28, Bytes(4, 0)},
      {"SampleCount, the driver's to write", 40, Bytes(8, 0)},
      {"Value58", 58, {0x1F, 0x00}},
      {"Value60", 60, {0x00, 0x00}},
      {"Value980", 980, {0x00, 0x00, 0x80, 0x3F}},
      {"EndMark", 2046, Text("$$")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The width compared is that of the expected bytes, so each table row decides how much of the
    // record it covers.
    EXPECT_EQ(Slice(out.record, c.offset, c.bytes.size()), c.bytes);
  }
}

// Stored years below 1900 get 2000 added, negative ones too: 1899 becomes 3899 and -1 becomes
// 1999, while 1900 stays as it is.
TEST(TranslateHeader, YearBelow1900CountsFrom2000) {
  const std::vector<std::pair<std::int16_t, std::int32_t>> cases = {
      {21, 2021}, {1899, 3899}, {1900, 1900}, {0, 2000}, {2024, 2024}, {-1, 1999}, {-32768, -30768},
  };
  for (const auto& [stored, year] : cases) {
    SCOPED_TRACE(stored);
    HeaderSpec spec;
    spec.year = stored;
    spec.month = 3;
    spec.day = 4;
    spec.hour = 5;
    spec.minute = 6;
    spec.second = 7;
    const HeaderBytes age = EncodeHeader(spec);
    // The expectation comes from the same calendar function, so this pins the choice of year and
    // not the arithmetic; the literal seconds in the next test cover that.
    const std::int32_t expected = CivilToEpochSeconds(year, 3, 4, 5, 6, 7);
    EXPECT_EQ(RecordingYear(stored), year);
    EXPECT_EQ(RecordingStartTime(HeaderView(age)), expected);
    EXPECT_EQ(Translate(age).start, expected);
  }
}

// One second before 1970 gives -1, and one second past the 32-bit maximum wraps to the minimum.
TEST(TranslateHeader, StartTimeIsReturnedUnclipped) {
  const struct {
    std::int16_t year, month, day, hour, minute, second;
    std::int32_t expected;
  } cases[] = {
      {1969, 12, 31, 23, 59, 59, -1},
      {1970, 1, 1, 0, 0, 0, 0},
      {2038, 1, 19, 3, 14, 7, std::numeric_limits<std::int32_t>::max()},
      {2038, 1, 19, 3, 14, 8, std::numeric_limits<std::int32_t>::min()},
      {2024, 2, 29, 12, 0, 0, 1709208000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    HeaderSpec spec;
    spec.year = c.year;
    spec.month = c.month;
    spec.day = c.day;
    spec.hour = c.hour;
    spec.minute = c.minute;
    spec.second = c.second;
    const HeaderBytes age = EncodeHeader(spec);
    EXPECT_EQ(RecordingStartTime(HeaderView(age)), c.expected);
    const Translated out = Translate(age);
    EXPECT_EQ(out.start, c.expected);
    EXPECT_EQ(Slice(out.record, 24, 4), Bytes(4, 0));  // clipping is left to the driver
  }
}

// 10 minutes 75 seconds must equal 11 minutes 15 seconds: the excess carries into the minute and
// is not cut off at 59.
TEST(TranslateHeader, SecondsOf60AndAboveCountWhole) {
  HeaderSpec late_second;
  late_second.minute = 10;
  late_second.second = 75;
  HeaderSpec next_minute;
  next_minute.minute = 11;
  next_minute.second = 15;
  EXPECT_EQ(Translate(EncodeHeader(late_second)).start, Translate(EncodeHeader(next_minute)).start);
}

TEST(TranslateHeader, SampleRateComesFromTheIntervalCode) {
  const std::vector<std::pair<std::int8_t, double>> cases = {
      {1, 1000.0}, {-2, 7812.5}, {0, 2000.0}, {4, 125.0}, {5, 4000.0}, {-1, 4000.0},
      {2, 500.0},  {3, 250.0},   {6, 0.0},    {-3, 0.0},  // outside the table: no rate rather than
                                                          // a wild read
  };
  for (const auto& [code, rate] : cases) {
    // An 8-bit integer would print as a character in the trace.
    SCOPED_TRACE(static_cast<int>(code));
    HeaderSpec spec;
    spec.interval_code = code;
    const HeaderBytes age = EncodeHeader(spec);
    // Exact comparison works because every rate in the table has an exact double.
    EXPECT_EQ(RecordingSampleRate(HeaderView(age)), rate);
    EXPECT_EQ(Slice(Translate(age).record, 16, 8), F64(rate));
  }
}

TEST(TranslateHeader, IdentifiersBecomeLeftJustifiedText) {
  const std::vector<std::pair<std::uint16_t, std::string>> cases = {
      {0, "0               "},
      {65535, "65535           "},
      {32768, "32768           "},  // unsigned, never -32768
  };
  for (const auto& [id, text] : cases) {
    SCOPED_TRACE(id);
    HeaderSpec spec;
    spec.channel_count = 3;
    spec.id_number = id;
    // The array counts from 0 and Descriptor from 1, so index 2 here is descriptor 3 below.
    spec.channels[2].id_number = id;
    const Translated out = Translate(EncodeHeader(spec));
    EXPECT_EQ(Slice(out.record, 62, 16), Text(text));
    EXPECT_EQ(Slice(out.record, Descriptor(3) + 14, 16), Text(text));
  }
}

TEST(TranslateHeader, OnlyTheHeadersChannelsAreDescribed) {
  HeaderSpec spec;
  spec.channel_count = 3;
  // All 16 blocks get values unlike the defaults, so that a descriptor written beyond the third
  // cannot pass unnoticed.
  for (std::size_t k = 0; k < 16; ++k) {
    spec.channels[k] = {3, static_cast<std::uint16_t>(500 + k), 42, 1.0f, 1.0f};
  }
  const Translated out = Translate(EncodeHeader(spec));
  const rec::HeaderBytes defaults = Defaults();
  // The parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(Slice(out.record, 8, 2), (Bytes{0x03, 0x00}));
  for (std::size_t channel = 1; channel <= 16; ++channel) {
    SCOPED_TRACE(channel);
    const Bytes descriptor = Slice(out.record, Descriptor(channel), 54);
    if (channel <= 3) {
      EXPECT_EQ(Slice(descriptor, 0, 2), (Bytes{0xFF, 0xFF}));
      EXPECT_EQ(Slice(descriptor, 10, 4), Slice(defaults, Descriptor(channel) + 10, 4));
    } else {
      EXPECT_EQ(descriptor, Slice(defaults, Descriptor(channel), 54));
    }
  }
}

// Only codes 3, 4 and 5 change the low half, to 8, 16 and 64; the other codes tried fall back to
// 1. The high half is 0x8001 throughout.
TEST(TranslateHeader, GainCodesBecomePackedRatios) {
  const std::vector<std::pair<std::uint8_t, std::uint32_t>> cases = {
      {0, 0x80010001u}, {1, 0x80010001u}, {2, 0x80010001u}, {3, 0x80010008u}, {4, 0x80010010u},
      {5, 0x80010040u}, {6, 0x80010001u}, {8, 0x80010001u}, {9, 0x80010001u}, {255, 0x80010001u},
  };
  for (const auto& [code, packed] : cases) {
    SCOPED_TRACE(static_cast<int>(code));
    HeaderSpec spec;
    spec.channel_count = 2;
    spec.channels[1].gain_code = code;
    EXPECT_EQ(Slice(Translate(EncodeHeader(spec)).record, Descriptor(2) + 30, 4), Le(packed, 4));
  }
}

TEST(TranslateHeader, FreeTextIsCopiedByteForByte) {
  HeaderBytes age = EncodeHeader(HeaderSpec{});
  Bytes text(48);
  // 37 is odd, so these 48 values all differ modulo 256 and a shifted or swapped byte shows; some
  // lie above 0x7F.
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i * 37 + 1);
  text[0] = ' ';  // leading and trailing blanks stay
  text[46] = 0x00;
  text[47] = ' ';
  // Goes straight into the encoded header at 152, so the exact bytes reach the translator without
  // passing through HeaderSpec.
  std::copy(text.begin(), text.end(), age.begin() + 152);
  const Translated out = Translate(age);
  EXPECT_EQ(Slice(out.record, 1982, 48), text);
  EXPECT_EQ(Slice(out.record, 2030, 16), Text(std::string(16, ' ')));
  EXPECT_EQ(Slice(out.record, 2046, 2), Text("$$"));
}

// One 16-bit word is read twice: 0xFFFF is -1 at 952 but the text 65535 in descriptor 1.
TEST(TranslateHeader, WordAt516IsSignedForTheRecordAndUnsignedForChannel1) {
  HeaderSpec spec;
  spec.channels[0].id_number = 0xFFFF;
  spec.block0_word518 = std::numeric_limits<std::int16_t>::min();
  const Translated out = Translate(EncodeHeader(spec));
  EXPECT_EQ(Slice(out.record, 952, 4), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Slice(out.record, Descriptor(1) + 14, 16), Text("65535           "));
  EXPECT_EQ(Slice(out.record, 976, 4), (Bytes{0x00, 0x80, 0xFF, 0xFF}));
}

TEST(TranslateHeader, BlockZeroFloatsAreWidenedOrCopied) {
  const std::vector<std::uint32_t> patterns = {
      0x7FA12345u,  // signalling NaN with a payload
      0xFFC00001u,  // negative quiet NaN
      0x00000001u,  // smallest subnormal
      0x80000000u,  // negative zero
      0x3F800000u,  // 1.0
  };
  for (std::uint32_t bits : patterns) {
    SCOPED_TRACE(bits);
    HeaderBytes age = EncodeHeader(HeaderSpec{});
    const Bytes pattern = Le(bits, 4);
    std::copy(pattern.begin(), pattern.end(), age.begin() + 540);
    std::copy(pattern.begin(), pattern.end(), age.begin() + 532);
    // A different value at 536 shows that bytes 956 to 963 are taken from there and not from 532
    // or 540.
    const Bytes other = Le(0xC0490FDBu, 4);  // -3.14159274f
    std::copy(other.begin(), other.end(), age.begin() + 536);
    const Translated out = Translate(age);
    // Compared bit for bit, so the signalling NaN must arrive unquieted.
    EXPECT_EQ(Slice(out.record, 972, 4), pattern);
    EXPECT_EQ(Slice(out.record, 956, 8), F64(static_cast<double>(-3.14159274f)));
    if (bits == 0x7FA12345u || bits == 0xFFC00001u) continue;  // widening a NaN may quiet it
    // Widening is exact for the remaining patterns, and comparing bytes also catches a lost sign
    // on negative zero, which == would miss.
    EXPECT_EQ(Slice(out.record, 964, 8), F64(static_cast<double>(std::bit_cast<float>(bits))));
  }
}

// The header's channel count is not trusted: whatever it says, the translation stays
// inside the record's 2048 bytes and describes at most its 16 descriptors.
TEST(TranslateHeader, HostileChannelCountsStayInsideTheRecord) {
  HeaderSpec spec;
  spec.block0_word518 = 0x1357;
  spec.block0_float532 = 7.0f;
  spec.block0_float536 = 8.0f;
  spec.block0_float540 = 9.0f;
  spec.free_text = "hostile";
  for (std::size_t k = 0; k < 16; ++k) {
    spec.channels[k] = {4, static_cast<std::uint16_t>(900 + k), -5, 1.0f, 1.0f};
  }
  spec.channel_count = 16;
  const rec::HeaderBytes sixteen = Translate(EncodeHeader(spec)).record;
  const rec::HeaderBytes defaults = Defaults();

  // Guards on both sides catch writes outside the record. A 17th descriptor would start at 952,
  // still inside it, so that case is caught by the full comparison below.
  constexpr std::size_t kGuard = 96;
  for (std::int8_t count :
       {std::int8_t{17}, std::int8_t{127}, std::int8_t{-1}, std::int8_t{-128}, std::int8_t{0}}) {
    SCOPED_TRACE(static_cast<int>(count));
    spec.channel_count = count;
    const HeaderBytes age = EncodeHeader(spec);
    // The count is stored as given, sign-extended to 16 bits: 17 gives 11 00 and -128 gives 80 FF.
    const Bytes count_bytes = {static_cast<std::uint8_t>(count),
                               count < 0 ? std::uint8_t{0xFF} : std::uint8_t{0x00}};
    Bytes canvas(kGuard + rec::kHeaderSize + kGuard, 0xEE);
    TranslateHeader(HeaderView(age), ByteBuffer(canvas).subspan(kGuard, rec::kHeaderSize));
    EXPECT_EQ(Slice(canvas, 0, kGuard), Bytes(kGuard, 0xEE));
    EXPECT_EQ(Slice(canvas, kGuard + rec::kHeaderSize, kGuard), Bytes(kGuard, 0xEE));

    rec::HeaderBytes record;
    std::copy_n(canvas.begin() + kGuard, rec::kHeaderSize, record.begin());
    EXPECT_EQ(Slice(record, 8, 2), count_bytes);
    // Counts above 16 must describe the same 16 channels as the reference; zero and negative
    // counts describe none.
    rec::HeaderBytes expected = count > 0 ? sixteen : defaults;
    if (count <= 0) {
      // The record-level fields are those of the 16-channel header; no descriptor is written.
      std::copy_n(sixteen.begin(), 88, expected.begin());
      std::copy(sixteen.begin() + 952, sixteen.end(), expected.begin() + 952);
    }
    // Comes last because the copied reference still holds the count 16 at offset 8.
    Place(expected, 8, count_bytes);
    ExpectSameHeader(record, expected);
  }
}

}  // namespace
}  // namespace varlo::age
