// One identifier's files as one run of frames: where each file's frames go, the gaps, the
// overlaps, and the files that cannot join.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "lib/span_plan.hpp"

namespace varlo::lib {

// Describes files as scan entries made in memory, lets PlanSpan lay them out on one run of frames,
// and compares the pieces and gaps with tables. A piece names the entry by its index, the first
// frame taken from it, how many, and their place in the run; a gap has a length and a place.
// PlanSpan fills the plan it is given and returns an empty string, or returns the reason it
// refuses. The printers make a failed comparison readable.
void PrintTo(const SpanPiece& p, std::ostream* os) {
  *os << "{entry " << p.entry << ", frame " << p.frame << ", " << p.frames << " at " << p.place
      << "}";
}
// Stands outside the unnamed namespace below, because GoogleTest finds it by argument-dependent
// lookup, which does not look in there.
void PrintTo(const SpanGap& g, std::ostream* os) {
  *os << "{" << g.frames << " at " << g.place << "}";
}

namespace {

constexpr Instant kT0{1714564800, 0};  // 2024-05-01T12:00:00Z

Instant After(double seconds) {
  // Rounds instead of truncating: a product such as 2.5004 * 1e9 may land just below the whole
  // number, and losing a nanosecond would move a start off the grid.
  return AddNanoseconds(kT0, std::llround(seconds * 1e9));
}

// An accepted file of identifier 7, 2 channels (identifiers 101, 102), `frames` frames from
// kT0 + start_s, at the period given (1 ms: 1000 samples per second).
ScanEntry File(double start_s, std::int64_t frames, Nanos period = 1'000'000) {
  ScanEntry e;
  e.path = "f@" + std::to_string(start_s);
  e.accepted = e.header_read = true;
  e.identifier = 7;
  e.start = After(start_s);
  e.interval = period;
  e.sample_rate = 1e9 / static_cast<double>(period);
  e.channels = 2;
  e.channel_identifiers = {101, 102};
  e.frames = frames;
  return e;
}

struct Case {
  const char* what;
  std::vector<ScanEntry> entries;
  // Left empty, the run begins with the first file or ends with the last.
  std::optional<double> from_s, to_s;
  std::int64_t frames;
  std::vector<SpanPiece> pieces;
  std::vector<SpanGap> gaps;
  // Comes last so that rows whose run begins at kT0 can leave it out.
  Instant first = kT0;
};

TEST(SpanPlan, PlacesEveryFileOnOneGrid) {
  // Longer than the 1000 frames its case expects, as is the next one, so taking either by mistake
  // would show in the length. The piece there names entry 2: indices count the skipped entries
  // too.
  ScanEntry refused = File(0, 5000);
  refused.accepted = false;
  ScanEntry other = File(0, 5000);
  other.identifier = 8;
  // 128 µs is 7812.5 samples per second, so a start at 3 s falls on place 23437.5, an exact tie.
  // It goes to 23438, right where the first file's 23438 frames end, leaving neither gap nor
  // overlap.
  constexpr Nanos k7812 = 128'000;
  // In the overlap, the second file starts at place 800 but the first holds up to 1000, so its
  // first 200 frames are dropped and 800 remain. The window's end is exclusive: from 2.5004 to 2.6
  // s come frames 2501 to 2599, which is 99.
  const std::vector<Case> cases = {
      {"inside one file", {File(0, 10'000)}, 2.5, 3.5, 1000, {{0, 2500, 1000, 0}}, {}, After(2.5)},
      {"a window between frames starts at the next one",
       {File(0, 10'000)},
       2.5004,
       2.6,
       99,
       {{0, 2501, 99, 0}},
       {},
       After(2.501)},
      {"back to back",
       {File(0, 1000), File(1, 1000)},
       {},
       {},
       2000,
       {{0, 0, 1000, 0}, {1, 0, 1000, 1000}},
       {}},
      {"input order does not matter",
       {File(1, 1000), File(0, 1000)},
       {},
       {},
       2000,
       {{1, 0, 1000, 0}, {0, 0, 1000, 1000}},
       {}},
      {"a gap",
       {File(0, 1000), File(1.5, 1000)},
       {},
       {},
       2500,
       {{0, 0, 1000, 0}, {1, 0, 1000, 1500}},
       {{1000, 500}}},
      {"an overlap: the earlier file keeps its frames",
       {File(0, 1000), File(0.8, 1000)},
       {},
       {},
       1800,
       {{0, 0, 1000, 0}, {1, 200, 800, 1000}},
       {}},
      {"a file inside another gives nothing",
       {File(0, 3000), File(1, 500)},
       {},
       {},
       3000,
       {{0, 0, 3000, 0}},
       {}},
      {"starting in a gap before the first file",
       {File(1, 1000)},
       0.5,
       {},
       1500,
       {{0, 0, 1000, 500}},
       {{0, 500}},
       After(0.5)},
      {"ending past the last file",
       {File(0, 1000)},
       {},
       1.25,
       1250,
       {{0, 0, 1000, 0}},
       {{1000, 250}}},
      {"a start half a period off the grid goes to the later place",
       {File(0, 23438, k7812), File(3, 23437, k7812)},
       {},
       {},
       46875,
       {{0, 0, 23438, 0}, {1, 0, 23437, 23438}},
       {}},
      {"a start less than half a period off goes to the nearer place",
       {File(0, 1000), File(1.0004, 1000)},
       {},
       {},
       2000,
       {{0, 0, 1000, 0}, {1, 0, 1000, 1000}},
       {}},
      {"refused files and other identifiers are not part of it",
       {refused, other, File(0, 1000)},
       {},
       {},
       1000,
       {{2, 0, 1000, 0}},
       {}},
      {"a file with no frame gives nothing",
       {File(0, 1000), File(0.5, 0)},
       {},
       {},
       1000,
       {{0, 0, 1000, 0}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpanPlan plan;
    const std::optional<Instant> from = c.from_s ? std::optional(After(*c.from_s)) : std::nullopt;
    const std::optional<Instant> to = c.to_s ? std::optional(After(*c.to_s)) : std::nullopt;
    // An assertion that ends the test, since a refused plan has nothing worth comparing.
    ASSERT_EQ(PlanSpan(c.entries, 7, from, to, plan), "");
    EXPECT_EQ(plan.frames, c.frames);
    EXPECT_EQ(plan.first, c.first);
    EXPECT_EQ(plan.pieces, c.pieces);
    EXPECT_EQ(plan.gaps, c.gaps);
    // Every place is a piece's or a gap's, exactly once.
    std::vector<int> held(static_cast<std::size_t>(plan.frames), 0);
    for (const SpanPiece& p : plan.pieces)
      for (std::int64_t i = 0; i < p.frames; ++i) ++held[static_cast<std::size_t>(p.place + i)];
    for (const SpanGap& g : plan.gaps)
      for (std::int64_t i = 0; i < g.frames; ++i) ++held[static_cast<std::size_t>(g.place + i)];
    // A place nobody holds counts 0 and one held twice counts 2, so either would bring the number
    // of ones below plan.frames.
    EXPECT_EQ(std::count(held.begin(), held.end(), 1), plan.frames);
  }
}

TEST(SpanPlan, RefusesWhatCannotMakeOneRun) {
  ScanEntry slower = File(1, 1000, 2'000'000);
  slower.sample_rate = 500;
  // Its identifiers differ as well, yet the expected reason is the channel count.
  ScanEntry three = File(1, 1000);
  three.channels = 3;
  three.channel_identifiers = {101, 102, 103};
  // Same rate and channel count, so only the comparison of identifiers can refuse it.
  ScanEntry renamed = File(1, 1000);
  renamed.channel_identifiers = {101, 109};
  const struct {
    std::vector<ScanEntry> entries;
    std::optional<double> from_s, to_s;
    // A part of the reason expected, or empty where the plan must succeed.
    const char* says;
  } cases[] = {
      {{File(0, 1000), slower}, {}, {}, "f@0.000000 and f@1.000000 differ in rate (1000"},
      {{File(0, 1000), three}, {}, {}, "differ in channel count (2 against 3)"},
      {{File(0, 1000), renamed}, {}, {}, "identifiers (101, 102 against 101, 109)"},
      {{File(0, 1000), slower}, 0.0, 0.5, ""},  // the other file is outside the window
      {{File(0, 1000)}, 5.0, 6.0, "no file of 7 holds time from 2024-05-01T12:00:05.000Z"},
      {{File(0, 1000)}, 0.5, 0.5, "holds no time"},
      {{}, {}, {}, "no accepted file has the identifier 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    SpanPlan plan;
    const std::optional<Instant> from = c.from_s ? std::optional(After(*c.from_s)) : std::nullopt;
    const std::optional<Instant> to = c.to_s ? std::optional(After(*c.to_s)) : std::nullopt;
    const std::string why = PlanSpan(c.entries, 7, from, to, plan);
    // Needs its own branch: find with an empty string succeeds on any text, so a refusal would
    // pass unnoticed.
    if (std::string(c.says).empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
  }
}

}  // namespace
}  // namespace varlo::lib
