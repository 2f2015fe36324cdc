/*
 * Checks how an age header is decoded, from raw bytes through field values and code tables to
 * fault reports and translation. The tests build a HeaderBytes array by poking bytes, with
 * little-endian stores or through EncodeHeader, wrap it in a HeaderView and compare what its
 * accessors return. Offsets are spelled out as numbers, so a decoder that moves a field fails
 * here. Channel numbers given to the view start at 1, while the channel blocks start at byte 512
 * and lie 64 bytes apart.
 */
#include "age/age_header.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "age/age_writer.hpp"
#include "age/translate.hpp"
#include "record/record_header.hpp"

namespace varlo::age {
namespace {

using Reader = std::function<std::int64_t(const HeaderView&)>;

// A header of zeros with the given bytes at the given offset.
HeaderBytes Poked(std::size_t offset, std::vector<std::uint8_t> bytes) {
  // No range check is made: offset plus the number of bytes must stay within the header, or the
  // copy runs past the array.
  HeaderBytes header{};
  std::copy(bytes.begin(), bytes.end(), header.begin() + static_cast<std::ptrdiff_t>(offset));
  return header;
}

// The FF and 80 rows tell signed from unsigned reads: FF FF is 65535 as an id but -1 as a word,
// even at the shared offset 516. The row 00 80 also pins the byte order, since a big-endian read
// would give 128 instead of -32768. Values outside the calendar, such as second 75 or minute -2,
// must come back as stored.
TEST(AgeHeader, FieldsAreReadWithTheirOwnWidthAndSignedness) {
  const struct {
    const char* name;
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    // Widening to a signed 64-bit result lets 65535 and -1 stand in the same table without one
    // turning into the other.
    Reader read;
    std::int64_t expected;
  } cases[] = {
      {"id_number FF FF", 142, {0xFF, 0xFF}, [](auto& h) { return h.id_number(); }, 65535},
      {"channel 1 id FF FF",
       516,
       {0xFF, 0xFF},
       [](auto& h) { return h.channel_id_number(1); },
       65535},
      {"word 516 FF FF", 516, {0xFF, 0xFF}, [](auto& h) { return h.block0_word516(); }, -1},
      {"word 518 00 80", 518, {0x00, 0x80}, [](auto& h) { return h.block0_word518(); }, -32768},
      {"interval FF", 53, {0xFF}, [](auto& h) { return h.interval_code(); }, -1},
      {"channel count 80", 54, {0x80}, [](auto& h) { return h.channel_count(); }, -128},
      {"sample format FF", 55, {0xFF}, [](auto& h) { return h.sample_format(); }, 255},
      {"gain code FF", 514, {0xFF}, [](auto& h) { return h.gain_code(1); }, 255},
      {"day FF FF", 0, {0xFF, 0xFF}, [](auto& h) { return h.day(); }, -1},
      {"month 0C 00", 2, {0x0C, 0x00}, [](auto& h) { return h.month(); }, 12},
      {"year 00 80", 4, {0x00, 0x80}, [](auto& h) { return h.year(); }, -32768},
      {"hour 17 00", 6, {0x17, 0x00}, [](auto& h) { return h.hour(); }, 23},
      {"minute FE FF", 8, {0xFE, 0xFF}, [](auto& h) { return h.minute(); }, -2},
      {"second 4B 00", 140, {0x4B, 0x00}, [](auto& h) { return h.second(); }, 75},
      {"word14 FF FF", 526, {0xFF, 0xFF}, [](auto& h) { return h.channel_word14(1); }, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HeaderBytes bytes = Poked(c.offset, c.bytes);
    EXPECT_EQ(c.read(HeaderView(bytes)), c.expected);
  }
}

// Channels 1, 2 and 16 cover the first block, the step between blocks and the last block. For
// channel 16 the step is 64 * 15 = 960, so its negative scale sits at 572 + 960 = 1532 and ends
// just where the blocks end, at 1536.
TEST(AgeHeader, ChannelFieldsSitInBlockJMinusOne) {
  for (std::size_t channel : {std::size_t{1}, std::size_t{2}, std::size_t{16}}) {
    SCOPED_TRACE(channel);
    const std::size_t step = 64 * (channel - 1);
    HeaderBytes bytes{};
    bytes[514 + step] = 5;
    // 40000 does not fit a signed 16-bit value; a signed read would give -25536.
    store_u16_le(&bytes[516 + step], 40000);
    store_u16_le(&bytes[526 + step], static_cast<std::uint16_t>(-300));
    // Both scales are exact in binary, which is why plain equality is enough below.
    store_f32_le(&bytes[544 + step], 0.5f);
    store_f32_le(&bytes[572 + step], -2.0f);
    const HeaderView view(bytes);
    EXPECT_EQ(view.gain_code(channel), 5);
    EXPECT_EQ(view.channel_id_number(channel), 40000);
    EXPECT_EQ(view.channel_word14(channel), -300);
    EXPECT_EQ(view.pos_scale(channel), 0.5f);
    EXPECT_EQ(view.neg_scale(channel), -2.0f);
  }
}

TEST(AgeHeader, BlockZeroAlsoCarriesRecordLevelValues) {
  HeaderBytes bytes{};
  store_u16_le(&bytes[518], 0x1234);
  store_f32_le(&bytes[532], 1.5f);
  store_f32_le(&bytes[536], -0.25f);
  store_u32_le(&bytes[540], 0x7FA12345u);  // a signalling NaN must keep its payload
  const HeaderView view(bytes);
  EXPECT_EQ(view.block0_word518(), 0x1234);
  EXPECT_EQ(view.block0_float532(), 1.5f);
  EXPECT_EQ(view.block0_float536(), -0.25f);
  // Compared as bits because a NaN is unequal even to itself, and handling it as a float may set
  // its quiet bit.
  EXPECT_EQ(view.block0_float540_bits(), 0x7FA12345u);
}

// From code 0 to 4 the interval doubles with each step, but 5 does not go on to 16: it gives 0.25,
// the same as -1. Codes outside the table give an empty optional, tried right beside both ends and
// at 127 and -128, the limits of the signed byte that holds the code.
TEST(AgeHeader, IntervalTableCoversCodesMinus2To5) {
  const std::vector<std::pair<int, std::optional<double>>> cases = {
      {-2, 0.128},
      {-1, 0.25},
      {0, 0.5},
      {1, 1.0},
      {2, 2.0},
      {3, 4.0},
      {4, 8.0},
      {5, 0.25},
      {-3, {}},
      {6, std::nullopt},
      {127, std::nullopt},
      {-128, {}},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(IntervalTable(code), expected);
  }
}

// Codes 1 and 2 share gain 1. Because 0 answers both code 0 and codes beyond the table, a caller
// cannot tell them apart by the gain alone.
TEST(AgeHeader, GainTableGivesZeroForUnusedAndUnknownCodes) {
  const std::vector<std::pair<unsigned, std::int32_t>> cases = {
      {0, 0}, {1, 1}, {2, 1}, {3, 8}, {4, 16}, {5, 64}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {255, 0},
  };
  for (const auto& [code, expected] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(GainTable(code), expected);
  }
}

// 0x7F and 0xFE each differ from 0xFF in one bit, so a test of just the top or the lowest bit
// would fail here, and 0x01 rules out a plain nonzero test.
TEST(AgeHeader, OnlySampleFormatFFSelectsFloatSamples) {
  const std::vector<std::pair<std::uint8_t, bool>> cases = {
      {0xFF, true}, {0x00, false}, {0x7F, false}, {0xFE, false}, {0x01, false}};
  for (const auto& [format, is_float] : cases) {
    SCOPED_TRACE(static_cast<int>(format));
    const HeaderBytes bytes = Poked(55, {format});
    EXPECT_EQ(HeaderView(bytes).float_samples(), is_float);
  }
}

// Every byte that no field of the header covers, block 0's extra words included only
// where block 0 does not use them.
std::vector<std::pair<std::size_t, std::size_t>> ReservedRanges() {
  // The pairs are offset and width, not offset and end: {10, 43} covers bytes 10 to 52, stopping
  // before the interval code at 53. Bytes 152 to 199 are left out.
  std::vector<std::pair<std::size_t, std::size_t>> ranges = {
      {10, 43}, {56, 84}, {144, 8}, {200, 312}, {1536, 512}};
  for (std::size_t k = 0; k < 16; ++k) {
    const std::size_t block = 512 + 64 * k;
    ranges.insert(ranges.end(),
                  {{block, 2}, {block + 3, 1}, {block + 8, 6}, {block + 16, 4}, {block + 36, 24}});
    // These bytes hold the word at 518 and the floats at 532, 536 and 540 in block 0, so there
    // they must not be overwritten with noise.
    if (k > 0) ranges.insert(ranges.end(), {{block + 6, 2}, {block + 20, 12}});
  }
  return ranges;
}

// Encodes a full header, fills a copy's reserved bytes with noise and expects the two to be
// indistinguishable through the accessors, the fault check and the translation. A new header field
// must be taken out of ReservedRanges, or the noise will overwrite it.
TEST(AgeHeader, ReservedBytesAreIgnored) {
  HeaderSpec spec;
  spec.year = 2021;
  spec.month = 7;
  spec.day = 14;
  spec.hour = 9;
  spec.minute = 30;
  spec.second = 5;
  spec.interval_code = -2;
  spec.channel_count = 16;
  spec.sample_format = 0xFF;
  spec.id_number = 4321;
  spec.free_text = "reserved bytes must not matter";
  spec.block0_word518 = -7;
  spec.block0_float532 = 3.0f;
  spec.block0_float536 = 4.0f;
  spec.block0_float540 = 5.0f;
  for (std::size_t k = 0; k < 16; ++k) {
    // The remainder keeps the gain codes within 0 to 5, the ones GainTable knows. Entry k is
    // channel k + 1 to the view.
    spec.channels[k] = {static_cast<std::uint8_t>(k % 6), static_cast<std::uint16_t>(100 + k),
                        static_cast<std::int16_t>(k), 0.5f, 2.0f};
  }
  const HeaderBytes clean = EncodeHeader(spec);
  HeaderBytes noisy = clean;
  // A fixed seed and unsigned arithmetic that wraps modulo 2^32 give the same noise on each run,
  // so a failure can be repeated.
  std::uint32_t state = 99;
  for (const auto& [offset, width] : ReservedRanges()) {
    for (std::size_t i = offset; i < offset + width; ++i) {
      state = state * 1664525u + 1013904223u;
      noisy[i] = static_cast<std::uint8_t>((state >> 24) | 1);  // never zero
    }
  }
  // Without a real difference between the two headers, the comparisons below would pass without
  // proving anything.
  ASSERT_NE(noisy, clean);

  const HeaderView a(clean), b(noisy);
  EXPECT_EQ(a.day(), b.day());
  EXPECT_EQ(a.month(), b.month());
  EXPECT_EQ(a.year(), b.year());
  EXPECT_EQ(a.hour(), b.hour());
  EXPECT_EQ(a.minute(), b.minute());
  EXPECT_EQ(a.second(), b.second());
  EXPECT_EQ(a.interval_code(), b.interval_code());
  EXPECT_EQ(a.channel_count(), b.channel_count());
  EXPECT_EQ(a.sample_format(), b.sample_format());
  EXPECT_EQ(a.id_number(), b.id_number());
  EXPECT_EQ(a.free_text(), b.free_text());
  EXPECT_EQ(a.block0_word516(), b.block0_word516());
  EXPECT_EQ(a.block0_word518(), b.block0_word518());
  EXPECT_EQ(a.block0_float532(), b.block0_float532());
  EXPECT_EQ(a.block0_float536(), b.block0_float536());
  EXPECT_EQ(a.block0_float540_bits(), b.block0_float540_bits());
  for (std::size_t channel = 1; channel <= 16; ++channel) {
    SCOPED_TRACE(channel);
    EXPECT_EQ(a.gain_code(channel), b.gain_code(channel));
    EXPECT_EQ(a.channel_id_number(channel), b.channel_id_number(channel));
    EXPECT_EQ(a.channel_word14(channel), b.channel_word14(channel));
    EXPECT_EQ(a.pos_scale(channel), b.pos_scale(channel));
    EXPECT_EQ(a.neg_scale(channel), b.neg_scale(channel));
  }
  EXPECT_EQ(FindHeaderFault(b), HeaderFault::kNone);

  // Both outputs start zeroed, so a byte the translation leaves untouched cannot make them differ.
  record::HeaderBytes from_clean{}, from_noisy{};
  EXPECT_EQ(TranslateHeader(a, from_clean), TranslateHeader(b, from_noisy));
  EXPECT_EQ(from_clean, from_noisy);
}

// The remaining header bytes stay zero, so the fault-free rows also show that a zero date is not a
// fault. The bytes are read as signed: 0x80 is reported as -128 and 0xFD as -3.
TEST(AgeHeader, TheHeaderFaultNamesTheBadFieldAndItsValue) {
  constexpr HeaderFault kNone = HeaderFault::kNone;
  constexpr HeaderFault kChannels = HeaderFault::kBadChannelCount;
  constexpr HeaderFault kInterval = HeaderFault::kBadIntervalCode;
  const struct {
    std::uint8_t channel_byte;
    std::uint8_t interval_byte;
    HeaderFault fault;
    std::string reason;
  } cases[] = {
      {1, 1, kNone, ""},
      {16, 0xFE, kNone, ""},  // -2
      {3, 5, kNone, ""},
      {0, 1, kChannels, "channel count 0 is outside 1..16"},
      {17, 1, kChannels, "channel count 17 is outside 1..16"},
      {0x80, 1, kChannels, "channel count -128 is outside 1..16"},
      {0xFF, 1, kChannels, "channel count -1 is outside 1..16"},
      {2, 0xFD, kInterval, "interval code -3 is outside -2..5"},
      {2, 6, kInterval, "interval code 6 is outside -2..5"},
      {2, 127, kInterval, "interval code 127 is outside -2..5"},
      {17, 6, kChannels, "channel count 17 is outside 1..16"},  // the channel count is named first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.channel_byte));
    SCOPED_TRACE(static_cast<int>(c.interval_byte));
    HeaderBytes bytes{};
    bytes[54] = c.channel_byte;
    bytes[53] = c.interval_byte;
    EXPECT_EQ(FindHeaderFault(HeaderView(bytes)), c.fault);
    // The text is asked for with the expected fault, not the one just found, so a wrong verdict
    // and a wrong text fail separately.
    EXPECT_EQ(HeaderFaultText(c.fault, HeaderView(bytes)), c.reason);
  }
}

}  // namespace
}  // namespace varlo::age
