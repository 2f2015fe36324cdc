// The tools' one hex and UTC time formatter: widths, the sign of the seconds, and the two
// forms of one instant agreeing; the one reader of whole numbers in options; and the one
// escape of names in every output.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>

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

TEST(ParseWholeNumber, TakesDigitsOnlyWithinTheRange) {
  struct Case {
    const char* text;
    std::uint64_t largest;
    std::optional<std::uint64_t> value;
  };
  constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();
  const Case cases[] = {
      {"0", kAny, 0},
      {"5", kAny, 5},
      {"007", kAny, 7},
      {"18446744073709551615", kAny, kAny},
      {"60", 60, 60},
      // Refused: what strtoul or atoi would read as some number.
      {"61", 60, std::nullopt},
      {"18446744073709551616", kAny, std::nullopt},
      {"99999999999999999999999", kAny, std::nullopt},
      {"5x", kAny, std::nullopt},
      {"x5", kAny, std::nullopt},
      {"", kAny, std::nullopt},
      {"-1", kAny, std::nullopt},
      {"+1", kAny, std::nullopt},
      {" 1", kAny, std::nullopt},
      {"1 ", kAny, std::nullopt},
      {"0x10", kAny, std::nullopt},
      {"1e3", kAny, std::nullopt},
      {"1.0", kAny, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::ParseWholeNumber(c.text, c.largest), c.value) << "'" << c.text << "'";
  }
  EXPECT_EQ(text::ParseWholeNumber(std::string_view("12", 1)), 1u);  // the view, not the string
}

TEST(EscapedName, KeepsPlainNamesAndEscapesTheRest) {
  struct Case {
    std::string raw;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"day/t00.dat", "day/t00.dat"},
      {"día/Ωmega 日本 \U0001F600.dat", "día/Ωmega 日本 \U0001F600.dat"},
      {"a\nb.dat", "a\\nb.dat"},
      {"a\r\tb", "a\\r\\tb"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
      {"next\xC2\x85line", "next\\xC2\\x85line"},  // U+0085, a C1 control
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},            // U+00A0 is no control
      {"caf\xE9.dat", "caf\\xE9.dat"},             // Latin-1, not UTF-8
      {"\xFF\xFE", "\\xFF\\xFE"},
      {"\xC0\xAF", "\\xC0\\xAF"},                    // an overlong '/'
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
      {"cut\xE6\x97", "cut\\xE6\\x97"},
      {"\xE6\x97z", "\\xE6\\x97z"},
      // A backslash stays itself unless it would read as an escape.
      {"C:\\data\\a.dat", "C:\\data\\a.dat"},
      {"end\\", "end\\"},
      {"dir\\new.dat", "dir\\\\new.dat"},
      {"\\x41", "\\\\x41"},
      {"two\\\\", "two\\\\\\"},
      {"a\\\n", "a\\\\\\n"},
      {"a\\\xFF", "a\\\\\\xFF"},
  };
  for (const Case& c : cases) EXPECT_EQ(text::EscapedName(c.raw), c.shown) << c.raw;
}

// The reading the escape documents: \\, \n, \r, \t and \xHH stand for what they escape,
// any other backslash for itself.
std::string ReadBack(const std::string& shown) {
  std::string raw;
  for (std::size_t at = 0; at < shown.size(); ++at) {
    const char next = at + 1 < shown.size() ? shown[at + 1] : '\0';
    if (shown[at] != '\\' || std::string("\\nrtx").find(next) == std::string::npos) {
      raw += shown[at];
    } else if (next == 'x') {
      raw += static_cast<char>(std::stoi(shown.substr(at + 2, 2), nullptr, 16));
      at += 3;
    } else {
      raw += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
      ++at;
    }
  }
  return raw;
}

// Names made of the pieces that an escape could confuse: every one reads back as itself,
// on one line, as valid UTF-8 (JSON refuses anything else), and no two show alike.
TEST(EscapedName, ReadsBackAsTheNameAndKeepsNamesApart) {
  const std::string pieces[] = {"\\",
                                "n",
                                "x",
                                "4",
                                "F",
                                "\n",
                                "\r",
                                "\t",
                                std::string(1, '\0'),
                                "\x7F",
                                "\xC2",
                                "\x85",
                                "\xA0",
                                "\xE6\x97\xA5",
                                "\xE6",
                                "\xFF",
                                "a",
                                "é"};
  std::mt19937 generator(7);
  std::set<std::string> names;
  std::set<std::string> shown;
  for (int i = 0; i < 20000; ++i) {
    std::string name;
    for (auto length = generator() % 7; length > 0; --length)
      name += pieces[generator() % std::size(pieces)];
    const std::string escaped = text::EscapedName(name);
    ASSERT_EQ(ReadBack(escaped), name) << escaped;
    ASSERT_EQ(escaped.find_first_of(std::string("\n\r\t\0\x7F", 5)), std::string::npos) << escaped;
    ASSERT_NO_THROW(static_cast<void>(nlohmann::json(escaped).dump())) << escaped;
    names.insert(name);
    shown.insert(escaped);
  }
  EXPECT_EQ(shown.size(), names.size());
}

}  // namespace
}  // namespace varlo::testing
