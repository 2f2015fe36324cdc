// The host's small rules: the plug-in's file filter, wildcard matching, the batch's common
// directory and the UTC time text of the summary.
#include <gtest/gtest.h>

#include "file_list.hpp"
#include "record_fields.hpp"

namespace {

TEST(FilterPatterns, TakesThePatternsBetweenTheFirstTwoBars) {
  struct Case {
    const char* filter;
    std::vector<std::string> patterns;
  };
  const Case cases[] = {
      {"VraLo AGE file(*.dat)|*.dat;*.age|", {"*.dat", "*.age"}},
      {"desc|*.dat", {"*.dat"}},
      {"desc| *.a ; ;*.b |more|x", {"*.a", "*.b"}},
      {"no bar at all", {}},
      {"desc||", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(zpkhost::FilterPatterns(c.filter), c.patterns) << c.filter;
}

TEST(MatchesPattern, WildcardsWithoutCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  const Case cases[] = {
      {"a.dat", "*.dat", true},   {"A.DAT", "*.dat", true}, {"a.dat.bak", "*.dat", false},
      {"x.data", "*.dat", false}, {".dat", "*.dat", true},  {"ab.dat", "?b.dat", true},
      {"b.dat", "?b.dat", false}, {"a.b.age", "*.*", true}, {"abc", "a*b*c", true},
      {"aXbYc", "a*b*c", true},   {"acb", "a*b*c", false},  {"", "*", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zpkhost::MatchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

TEST(SplitCommonDirectory, OneDirectoryForAllFiles) {
  const auto batch = zpkhost::SplitCommonDirectory(
      {{"", "Z:\\data\\one\\a.dat"}, {"", "z:\\DATA\\two\\b.dat"}, {"", "Z:\\data\\one\\c.age"}});
  EXPECT_EQ(batch.directory, "Z:\\data\\");
  EXPECT_EQ(batch.names, (std::vector<std::string>{"one\\a.dat", "two\\b.dat", "one\\c.age"}));
  EXPECT_EQ(zpkhost::SplitCommonDirectory({{"", "C:\\a.dat"}, {"", "D:\\b.dat"}}).directory, "");
}

TEST(IsoUtc, WholeRangeOfStartTimes) {
  EXPECT_EQ(zpkhost::IsoUtc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(zpkhost::IsoUtc(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(zpkhost::IsoUtc(1714564800), "2024-05-01T12:00:00Z");
  EXPECT_EQ(zpkhost::IsoUtc(2147483647), "2038-01-19T03:14:07Z");
  EXPECT_EQ(zpkhost::IsoUtc(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(zpkhost::IsoUtc(-2147483647 - 1), "1901-12-13T20:45:52Z");
}

}  // namespace
