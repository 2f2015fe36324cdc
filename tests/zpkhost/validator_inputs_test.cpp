// What the validator hands a plug-in and how it looks at it afterwards: the boundary table
// must keep walking every rule to its edges, and the copy of a lent request must name what
// a plug-in changed of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "age/translate.hpp"
#include "boundary_files.hpp"
#include "convert/age_file.hpp"
#include "host_harness/import_request.hpp"
#include "host_harness/request_snapshot.hpp"

namespace {

namespace age = varlo::age;
namespace convert = varlo::convert;

// What the rows of the table reach, as the reader sees each file.
struct Reach {
  std::set<std::string> names;
  std::set<convert::FileOutcome> outcomes;
  std::set<int> interval_codes;
  std::set<age::StoredStartRule> start_rules;
  std::set<bool> year_counted_from_2000;
  std::set<std::pair<int, bool>> channels_prescaled;  // accepted integer files
  std::set<unsigned> gain_codes;
  std::set<std::int64_t> frame_counts;
  bool trailing_bytes = false, float_file = false, unreadable = false;
};

// Rows drop out stage by stage: one that is not kWritten adds its name and sets the unreadable
// flag, a file the reader rejects adds its name and outcome, and only accepted files have their
// header fields collected.
Reach ReachOf(const std::vector<zpkhost::SampleFile>& files) {
  Reach reach;
  for (const zpkhost::SampleFile& file : files) {
    reach.names.insert(file.name);
    if (file.kind != zpkhost::SampleFile::kWritten) {
      reach.unreadable = true;
      continue;
    }
    convert::MemorySource source(file.bytes);
    const varlo::AgeFile reader = varlo::AgeFile::Inspect(source);
    reach.outcomes.insert(reader.outcome());
    if (!reader.ok()) continue;
    const age::HeaderView header = reader.header();
    reach.interval_codes.insert(reader.interval_code());
    reach.start_rules.insert(age::StoredStartRuleOf(reader.start_seconds()));
    reach.year_counted_from_2000.insert(header.year() < 1900);
    // A reader with no frame count is recorded as -1, which the test never asks for, so it cannot
    // pass for an empty file's 0.
    reach.frame_counts.insert(reader.frames().value_or(-1));
    reach.trailing_bytes = reach.trailing_bytes || reader.trailing_bytes() > 0;
    reach.float_file = reach.float_file || reader.float_samples();
    const auto nch = static_cast<std::size_t>(reader.channel_count());
    for (std::size_t j = 1; j <= nch; ++j) reach.gain_codes.insert(header.gain_code(j));
    if (!reader.float_samples())
      reach.channels_prescaled.insert(
          {reader.channel_count(), convert::MakeFactorPattern(header, nch).prescaled});
  }
  return reach;
}

// Collects what the whole table reaches and then asks for each edge separately, so when the last
// row reaching an edge goes, the failure points at that edge.
TEST(BoundaryFiles, WalkEveryRuleToItsEdges) {
  const std::vector<zpkhost::SampleFile> files = zpkhost::BoundaryFiles();
  const Reach reach = ReachOf(files);
  EXPECT_EQ(reach.names.size(), files.size()) << "two rows share a file name";
  for (const convert::FileOutcome outcome :
       {convert::FileOutcome::kOpened, convert::FileOutcome::kShorterThanHeader,
        convert::FileOutcome::kBadChannelCount, convert::FileOutcome::kBadIntervalCode})
    EXPECT_TRUE(reach.outcomes.count(outcome)) << convert::OutcomeMessage(outcome);
  for (int code = age::kMinIntervalCode; code <= age::kMaxIntervalCode; ++code)
    EXPECT_TRUE(reach.interval_codes.count(code)) << "interval code " << code;
  EXPECT_EQ(reach.start_rules.size(), 3u) << "as it is, modulo 2^32, negative as 0";
  EXPECT_EQ(reach.year_counted_from_2000.size(), 2u);
  // Both vector paths, prescaled and exact, at every channel count.
  for (int channels = 1; channels <= 16; ++channels)
    for (const bool prescaled : {true, false})
      EXPECT_TRUE(reach.channels_prescaled.count({channels, prescaled}))
          << channels << " channels, prescaled " << prescaled;
  for (unsigned code = 0; code <= 9; ++code)
    EXPECT_TRUE(reach.gain_codes.count(code)) << "gain code " << code;
  EXPECT_TRUE(reach.gain_codes.count(255));
  // Around one and two blocks of 2000 frames, the counts one below, exact and one above are
  // wanted, next to the empty file and the single frame.
  for (const std::int64_t frames : {0, 1, 1999, 2000, 2001, 3999, 4000, 4001})
    EXPECT_TRUE(reach.frame_counts.count(frames)) << frames << " frames";
  EXPECT_TRUE(reach.trailing_bytes);
  EXPECT_TRUE(reach.float_file);
  EXPECT_TRUE(reach.unreadable);
}

TEST(BoundaryFiles, TheScenarioFilesComeFromTheTableInTheirOrder) {
  const std::vector<zpkhost::SampleFile> scenario = zpkhost::ScenarioFiles();
  ASSERT_EQ(scenario.size(), 9u);
  // The scenarios refuse the third block of the first record: it must have three.
  convert::MemorySource source(scenario.front().bytes);
  // 4001 frames is the least that makes three blocks of 2000 (2000 + 2000 + 1); a missing count
  // reads as 0 and fails.
  EXPECT_GT(varlo::AgeFile::Inspect(source).frames().value_or(0), 4000);
  EXPECT_TRUE(std::any_of(scenario.begin(), scenario.end(), [](const zpkhost::SampleFile& f) {
    return f.name == zpkhost::kScenarioNameWithBlanks;
  }));
}

// Each case but the first makes one change to memory lent to the plug-in and expects one finding,
// which names the piece changed and its first differing byte; the untouched case expects none.
TEST(RequestSnapshot, NamesTheFirstByteThePlugInChanged) {
  std::string directory = "Z:\\data";
  std::string first = "a.dat", second = "b.dat  ";
  // The null entry still takes a place, which is why "b.dat  " is reported as file name 3.
  const char* names[] = {first.c_str(), nullptr, second.c_str()};
  varlo::harness::ImportRequestImage request;
  request.set_directory(directory.c_str());
  request.set_files(names, 3);

  struct Case {
    const char* what;
    void (*change)(std::string& directory, std::string& second,
                   varlo::harness::ImportRequestImage& request, const char** names);
    std::string found;
  };
  const Case cases[] = {
      {"nothing",
       [](std::string&, std::string&, varlo::harness::ImportRequestImage&, const char**) {}, ""},
      {"a name trimmed where it lies",
       [](std::string&, std::string& name, varlo::harness::ImportRequestImage&, const char**) {
         // "b.dat" fills bytes 0 to 4, so byte 5 is the first blank; writing there leaves the
         // string's size and buffer as they were.
         name[5] = '\0';
       },
       "file name 3 \"b.dat  \": byte 5 is 0x00, was 0x20"},
      {"a separator added to the Directory",
       [](std::string& text, std::string&, varlo::harness::ImportRequestImage&, const char**) {
         // The seven characters fill bytes 0 to 6, so the new one replaces the terminator at byte
         // 7. The text must stay short enough for push_back not to reallocate, because the request
         // keeps the pointer set before the change.
         text.push_back('\\');
       },
       "the Directory text \"Z:\\data\": byte 7 is 0x5C, was 0x00"},
      {"an entry of the name array",
       [](std::string&, std::string&, varlo::harness::ImportRequestImage&, const char** array) {
         // Where pointers take four bytes, entry 1 starts at byte 4. Its new value is an address
         // that varies, so the expected text stops before it.
         array[1] = "x";
       },
       "the array of file names: byte 4 is "},
      {"the file count",
       [](std::string&, std::string&, varlo::harness::ImportRequestImage& bytes, const char**) {
         bytes.data()[varlo::harness::kRequestFileCount] = 2;
       },
       "the ImportRequest: byte 8 is 0x02, was 0x03"},
  };
  for (const Case& c : cases) {
    std::string changed_directory = directory, changed_second = second;
    const char* changed_names[] = {first.c_str(), nullptr, changed_second.c_str()};
    // The copied image still points at the original strings, so both pointers are set again;
    // otherwise the changes would go to copies the snapshot never looks at.
    varlo::harness::ImportRequestImage changed = request;
    changed.set_directory(changed_directory.c_str());
    changed.set_files(changed_names, 3);
    // Taken after the pointers are set and before the change, since this is the state Changes()
    // compares against.
    const varlo::harness::RequestSnapshot lent(changed.data());
    c.change(changed_directory, changed_second, changed, changed_names);
    const std::vector<std::string> found = lent.Changes();
    if (c.found.empty()) {
      EXPECT_TRUE(found.empty()) << c.what;
    } else {
      ASSERT_EQ(found.size(), 1u) << c.what;
      // rfind from position 0 can match only at the start, which makes this a prefix test.
      EXPECT_EQ(found[0].rfind(c.found, 0), 0u) << c.what << ": " << found[0];
    }
  }
}

}  // namespace
