// The tools' one hex and UTC time formatter: widths, the sign of the seconds, and the two
// forms of one instant agreeing.
#include <gtest/gtest.h>

#include "common/text_format.hpp"

namespace varlo::testing {
namespace {

TEST(HexText, PadsToTheWidthAndGrowsBeyondIt) {
  struct Case {
    std::uint64_t value;
    int digits;
    const char* text;
  };
  const Case cases[] = {
      {0, 8, "0x00000000"},
      {0x5EB1, 4, "0x5EB1"},
      {0x5EB1, 8, "0x00005EB1"},
      {0xab, 2, "0xAB"},
      {0x1FF, 2, "0x1FF"},
      {0xC0000005u, 8, "0xC0000005"},
      {0xFFFFFFFFu, 8, "0xFFFFFFFF"},
      {0x123456789ull, 8, "0x123456789"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::HexText(c.value, c.digits), c.text) << c.text;
}

TEST(UtcTime, BothFormsOverTheWholeRangeOfStartTimes) {
  struct Case {
    std::int64_t seconds;
    const char* iso;
    const char* compact;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z", "19700101T000000Z"},
      {951782400, "2000-02-29T00:00:00Z", "20000229T000000Z"},
      {1714564800 + 3723, "2024-05-01T13:02:03Z", "20240501T130203Z"},
      {2147483647, "2038-01-19T03:14:07Z", "20380119T031407Z"},
      {-1, "1969-12-31T23:59:59Z", "19691231T235959Z"},
      {-86400, "1969-12-31T00:00:00Z", "19691231T000000Z"},
      {-2147483647 - 1, "1901-12-13T20:45:52Z", "19011213T204552Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::IsoUtcTime(c.seconds), c.iso) << c.seconds;
    EXPECT_EQ(text::CompactUtcTime(c.seconds), c.compact) << c.seconds;
  }
}

}  // namespace
}  // namespace varlo::testing
