// The host's small rules: the plug-in's file filter, wildcard matching, the batch's common
// directory, the UTC time text of the summary, and how the validator names the first
// difference between the plug-in's batch and the core's.
#include <gtest/gtest.h>

#include "file_list.hpp"
#include "host_events.hpp"
#include "record/record_header.hpp"
#include "record_fields.hpp"

namespace {

// The pattern list is the field after the first bar, up to the second bar or the end of the text.
// It is split at semicolons, the spaces around each piece are dropped and empty pieces are left
// out, so "desc| *.a ; ;*.b |more|x" gives "*.a" and "*.b". Without a bar there are no patterns.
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

// A star matches a run of characters that may be empty, so ".dat" fits "*.dat", while a question
// mark takes exactly one, so "b.dat" does not fit "?b.dat". The pattern must cover the whole name:
// "a.dat.bak" fails "*.dat".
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
  // The directories are compared without regard to case, but the result keeps the first file's
  // spelling: "Z:\data\", not "z:\DATA\". What follows the common part stays in the names,
  // subdirectory included.
  const auto batch = zpkhost::SplitCommonDirectory(
      {{"", "Z:\\data\\one\\a.dat"}, {"", "z:\\DATA\\two\\b.dat"}, {"", "Z:\\data\\one\\c.age"}});
  EXPECT_EQ(batch.directory, "Z:\\data\\");
  EXPECT_EQ(batch.names, (std::vector<std::string>{"one\\a.dat", "two\\b.dat", "one\\c.age"}));
  // Files on two drives share no directory, which is answered with an empty string.
  EXPECT_EQ(zpkhost::SplitCommonDirectory({{"", "C:\\a.dat"}, {"", "D:\\b.dat"}}).directory, "");
}

// The values reach both ends of a signed 32-bit count of seconds and include a leap day. Times
// before 1970 must round down to the day before: -1 is 23:59:59 on 1969-12-31.
TEST(IsoUtc, WholeRangeOfStartTimes) {
  EXPECT_EQ(zpkhost::IsoUtc(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(zpkhost::IsoUtc(951782400), "2000-02-29T00:00:00Z");
  EXPECT_EQ(zpkhost::IsoUtc(1714564800), "2024-05-01T12:00:00Z");
  EXPECT_EQ(zpkhost::IsoUtc(2147483647), "2038-01-19T03:14:07Z");
  EXPECT_EQ(zpkhost::IsoUtc(-1), "1969-12-31T23:59:59Z");
  // The lowest value is written as a difference because 2147483648 does not fit an int.
  EXPECT_EQ(zpkhost::IsoUtc(-2147483647 - 1), "1901-12-13T20:45:52Z");
}

zpkhost::HostEvent Event(zpkhost::EventKind kind, std::int32_t value = 0,
                         std::vector<std::uint8_t> bytes = {}) {
  zpkhost::HostEvent event;
  event.kind = kind;
  event.table = 0;
  event.value = value;
  event.bytes = std::move(bytes);
  return event;
}

TEST(FirstDifference, NamesTheFirstCallOrByteWhereThePlugInParts) {
  using zpkhost::EventKind;
  const std::vector<std::uint8_t> header(varlo::record::kHeaderSize, 0);
  std::vector<std::uint8_t> other_header = header;
  other_header[varlo::record::kChannelCount] = 3;
  // Two little-endian 32-bit words, 0 and 1, for one channel and two frames. The other block holds
  // 2 in its second word, so the difference is reported at sample 1, counted from 0.
  const std::vector<std::uint8_t> samples = {0, 0, 0, 0, 1, 0, 0, 0};
  const std::vector<std::uint8_t> other_samples = {0, 0, 0, 0, 2, 0, 0, 0};
  zpkhost::HostEvent block = Event(EventKind::kWriteSamples, 1, samples);
  block.frames = 2;
  zpkhost::HostEvent other_block = block;
  other_block.bytes = other_samples;
  // Only the frame count changes, the bytes stay equal, so the message must speak of the call's
  // shape and not of a sample.
  zpkhost::HostEvent longer_block = block;
  longer_block.frames = 3;
  zpkhost::HostEvent progress = Event(EventKind::kProgress, 1);
  progress.text = "rec-1";
  zpkhost::HostEvent null_progress = progress;
  null_progress.text.reset();
  const std::vector<zpkhost::HostEvent> core = {Event(EventKind::kBeginBatch),
                                                Event(EventKind::kCreateRecord, 0, header), block,
                                                progress, Event(EventKind::kAnswer, 0)};

  struct Case {
    const char* what;
    // Counted from 0, while the messages count calls from 1: index 1 is "call 2".
    std::size_t changed;  // the event of the core's log the plug-in's differs in
    zpkhost::HostEvent plugin;
    std::string difference;
  };
  const Case cases[] = {
      {"a RecordHeader byte", 1, Event(EventKind::kCreateRecord, 0, other_header),
       "call 2: record 1: RecordHeader byte 8 (ChannelCount) is 0x03, the core writes 0x00"},
      {"a sample", 2, other_block,
       "call 3: record 1, WriteSamples 1 x 2: sample 1 is 0x00000002, the core sends 0x00000001"},
      {"a frame count", 2, longer_block,
       "call 3: the plug-in made WriteSamples 1 x 3, the core makes WriteSamples 1 x 2"},
      {"a null progress text", 3, null_progress,
       "call 4: the plug-in made Progress 1 (null), the core makes Progress 1 \"rec-1\""},
      {"the answer", 4, Event(EventKind::kAnswer, 1),
       "call 5: the plug-in made answer 1, the core makes answer 0"},
  };
  EXPECT_EQ(zpkhost::FirstDifference(core, core), "");
  for (const Case& c : cases) {
    std::vector<zpkhost::HostEvent> plugin = core;
    plugin[c.changed] = c.plugin;
    EXPECT_EQ(zpkhost::FirstDifference(plugin, core), c.difference) << c.what;
  }
  // A log cut after two events differs at call 3, and the message must say which side ended, so
  // both orders are tried.
  const std::vector<zpkhost::HostEvent> stopped(core.begin(), core.begin() + 2);
  EXPECT_EQ(zpkhost::FirstDifference(stopped, core),
            "call 3: the plug-in stopped; the core goes on with WriteSamples 1 x 2");
  EXPECT_EQ(zpkhost::FirstDifference(core, stopped),
            "call 3: the plug-in goes on with WriteSamples 1 x 2; the core stopped");
}

}  // namespace
