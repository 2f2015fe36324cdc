// What scan flags within one identifier's files, in every form of its report: a change of
// rate, of channel count or of channel identifiers (by start), a start that runs back
// against the listing, and a file cut inside a frame; and nothing of it where there is none.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_program.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

// Runs `varlo scan` three times over each case's small set of files, as text, CSV and JSON, and
// compares what the report adds to its usual content with what the case expects. A File says how
// one image differs from the default header; a FlagCase joins the files with the three expected
// outputs. Paths are known only once the case's TempDir exists, so the expectations hold
// placeholders that Expand fills in just before the comparison. CoverageLines and the filters in
// the test body strip each output down to its flags, so an empty expectation means that nothing
// may be flagged.
struct File {
  const char* name;
  std::int16_t second;            // of 2024-01-01T00:00
  // The cases fill these fields by position: to reach `trailing_bytes`, {"b", 1, 1, {101}, 7, 3}
  // has to spell out everything before it. A new field therefore goes at the end, or the existing
  // cases change their meaning.
  std::int8_t interval_code = 1;  // 1: 1000 Hz; 2: 500 Hz
  std::vector<std::uint16_t> channel_identifiers = {101};
  std::uint16_t identifier = 7;
  std::size_t trailing_bytes = 0;
};

struct FlagCase {
  const char* what;
  std::vector<File> files;  // one second of frames each
  // "<a>" stands for the path of a.dat, and so on.
  std::vector<std::string> text;  // the coverage's lines after its first
  // Gap and overlap rows are filtered out before the comparison, so a case with a gap shows it in
  // `text` but not here.
  std::vector<std::string> csv;   // the rows after the coverage's
  nlohmann::json json;            // what the coverage holds beyond the usual keys
};

// Replaces one placeholder per turn until no '<' is left: "<b>" becomes dir.File("b.dat"). Each
// '<' needs its '>', and as the search starts again from the front, the directory's own path must
// not contain '<'.
std::string Expand(std::string text, const TempDir& dir) {
  for (std::size_t at; (at = text.find('<')) != std::string::npos;) {
    const std::size_t close = text.find('>', at);
    text.replace(at, close + 1 - at, dir.File(text.substr(at + 1, close - at - 1) + ".dat"));
  }
  return text;
}

// Works on the serialized text, so placeholders are replaced at any depth. The paths go in
// unescaped and must not hold quotes or backslashes, or the parse fails.
nlohmann::json Expand(const nlohmann::json& json, const TempDir& dir) {
  return nlohmann::json::parse(Expand(json.dump(), dir));
}

// The lines under the coverages' first lines.
std::vector<std::string> CoverageLines(const std::string& out) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(out)) {
    // The two-space indent is what tells a gap, change, backward or cut line from a coverage's
    // first line. Lines of several identifiers end up in one list, in printed order.
    if (line.starts_with("  ")) found.push_back(line);
  }
  return found;
}

// A change of the JSON at the start of the `second`-th second of the day.
nlohmann::json Change(const char* kind, const char* before, const char* after,
                      const nlohmann::json& from, const nlohmann::json& to, int second) {
  // `second` must be a single digit, as it is pasted after a fixed "0": 2 gives "00:00:02.000Z"
  // and 1704067202.0. `before` and `after` are placeholders such as "<a>", left for Expand.
  return {{"after", after},
          {"before", before},
          {"from", from},
          {"kind", kind},
          {"time", "2024-01-01T00:00:0" + std::to_string(second) + ".000Z"},
          {"time_seconds", 1704067200.0 + second},
          {"to", to}};
}

// Flags follow two different orders. Changes compare neighbours by start time, while a backward
// start compares neighbours as listed: with a at 5 s, b at 6 s and c at 0 s, the gap lies between
// c and a, but the backward step of 6 s lies between b and c.
TEST(VarloScanFlags, NamesEachChangeBackwardStartAndCutInEveryForm) {
  const std::string rate = "2024-01-01T00:00:01.000Z";
  const FlagCase cases[] = {
      {"one layout, in order", {{"a", 0}, {"b", 1}, {"c", 2}}, {}, {}, nlohmann::json::object()},
      {"a new rate",
       {{"a", 0}, {"b", 1, 2}},
       {"  change   " + rate + "  rate 1000 Hz to 500 Hz  between <a> and <b>"},
       {"rate_change,7,<a>,<b>," + rate + ",1704067201,,,,,500,,,,,,rate 1000 Hz to 500 Hz,"},
       {{"changes",
         {{{"after", "<b>"},
           {"before", "<a>"},
           {"from", 1000.0},
           {"kind", "rate"},
           {"time", rate},
           {"time_seconds", 1704067201.0},
           {"to", 500.0}}}}}},
      {"a channel more",
       {{"a", 0}, {"b", 1, 1, {101, 102}}},
       {"  change   " + rate + "  channel count 1 to 2  between <a> and <b>"},
       {"channel_count_change,7,<a>,<b>," + rate + ",1704067201,,,,,,2,,,,,channel count 1 to 2,"},
       {{"changes",
         {{{"after", "<b>"},
           {"before", "<a>"},
           {"from", 1},
           {"kind", "channel_count"},
           {"time", rate},
           {"time_seconds", 1704067201.0},
           {"to", 2}}}}}},
      {"other channel identifiers",
       {{"a", 0, 1, {101, 102}}, {"b", 1, 1, {101, 103}}},
       {"  change   " + rate +
        "  channel identifiers [101, 102] to [101, 103]  between <a> and <b>"},
       {"channel_identifiers_change,7,<a>,<b>," + rate +
        ",1704067201,,,,,,,,,,,\"channel identifiers [101, 102] to [101, 103]\","},
       {{"changes",
         {{{"after", "<b>"},
           {"before", "<a>"},
           {"from", {101, 102}},
           {"kind", "channel_identifiers"},
           {"time", rate},
           {"time_seconds", 1704067201.0},
           {"to", {101, 103}}}}}}},
      // By start, not by name: c starts before b.
      {"rate and channels at once, by start",
       {{"a", 0}, {"b", 2}, {"c", 1, 2, {101, 102}}},
       {"  change   " + rate + "  rate 1000 Hz to 500 Hz  between <a> and <c>",
        "  change   " + rate + "  channel count 1 to 2  between <a> and <c>",
        "  change   2024-01-01T00:00:02.000Z  rate 500 Hz to 1000 Hz  between <c> and <b>",
        "  change   2024-01-01T00:00:02.000Z  channel count 2 to 1  between <c> and <b>",
        "  backward " + rate + " to 2024-01-01T00:00:02.000Z  0:00:01.000  between <b> and <c>"},
       {"rate_change,7,<a>,<c>," + rate + ",1704067201,,,,,500,,,,,,rate 1000 Hz to 500 Hz,",
        "channel_count_change,7,<a>,<c>," + rate + ",1704067201,,,,,,2,,,,,channel count 1 to 2,",
        "rate_change,7,<c>,<b>,2024-01-01T00:00:02.000Z,1704067202,,,,,1000,,,,,,rate 500 Hz to "
        "1000 Hz,",
        "channel_count_change,7,<c>,<b>,2024-01-01T00:00:02.000Z,1704067202,,,,,,1,,,,,channel "
        "count 2 to 1,",
        "backward_start,7,<b>,<c>," + rate +
            ",1704067201,2024-01-01T00:00:02.000Z,1704067202,1,,,,,,,,,"},
       {{"changes",
         {Change("rate", "<a>", "<c>", 1000.0, 500.0, 1),
          Change("channel_count", "<a>", "<c>", 1, 2, 1),
          Change("rate", "<c>", "<b>", 500.0, 1000.0, 2),
          Change("channel_count", "<c>", "<b>", 2, 1, 2)}},
        {"backward_starts",
         {{{"after", "<c>"},
           {"after_start", rate},
           {"after_start_seconds", 1704067201.0},
           {"before", "<b>"},
           {"before_start", "2024-01-01T00:00:02.000Z"},
           {"before_start_seconds", 1704067202.0},
           {"seconds", 1.0}}}}}},
      // A new count changes the identifiers too; the count says it.
      {"a channel count and identifiers",
       {{"a", 0, 1, {101}}, {"b", 1, 1, {201, 202}}},
       {"  change   " + rate + "  channel count 1 to 2  between <a> and <b>"},
       {"channel_count_change,7,<a>,<b>," + rate + ",1704067201,,,,,,2,,,,,channel count 1 to 2,"},
       {{"changes", {Change("channel_count", "<a>", "<b>", 1, 2, 1)}}}},
      {"a start that runs back",
       {{"a", 5}, {"b", 6}, {"c", 0}},
       {"  gap      2024-01-01T00:00:01.000Z to 2024-01-01T00:00:05.000Z  0:00:04.000  between "
        "<c> and <a>",
        "  backward 2024-01-01T00:00:00.000Z to 2024-01-01T00:00:06.000Z  0:00:06.000  between "
        "<b> and <c>"},
       {"backward_start,7,<b>,<c>,2024-01-01T00:00:00.000Z,1704067200,2024-01-01T00:00:06.000Z,"
        "1704067206,6,,,,,,,,,"},
       {{"backward_starts",
         {{{"after", "<c>"},
           {"after_start", "2024-01-01T00:00:00.000Z"},
           {"after_start_seconds", 1704067200.0},
           {"before", "<b>"},
           {"before_start", "2024-01-01T00:00:06.000Z"},
           {"before_start_seconds", 1704067206.0},
           {"seconds", 6.0}}}}}},
      {"a file cut inside a frame",
       {{"a", 0}, {"b", 1, 1, {101}, 7, 3}},
       {"  cut      2024-01-01T00:00:02.000Z  3 trailing bytes ignored at the end of <b>"},
       {"cut,7,<b>,,,,2024-01-01T00:00:02.000Z,1704067202,,,,,1000,,,,,3"},
       {{"cuts",
         {{{"end", "2024-01-01T00:00:02.000Z"},
           {"end_seconds", 1704067202.0},
           {"file", "<b>"},
           {"trailing_bytes", 3}}}}}},
      // Each identifier's files are compared among themselves only.
      {"two identifiers",
       {{"a", 5, 1, {101}, 7}, {"b", 0, 2, {101, 102}, 8}},
       {},
       {},
       nlohmann::json::object()},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new directory for each case, so that files of an earlier case cannot join the scan.
    TempDir dir;
    for (const File& f : c.files) {
      age::HeaderSpec spec;
      spec.second = f.second;
      spec.interval_code = f.interval_code;
      spec.id_number = f.identifier;
      spec.channel_count = static_cast<std::int8_t>(f.channel_identifiers.size());
      for (std::size_t k = 0; k < f.channel_identifiers.size(); ++k)
        spec.channels[k].id_number = f.channel_identifiers[k];
      // Keeps each file exactly one second long at either rate, so a file at second 0 meets one at
      // second 1 with neither gap nor overlap. Another interval code would need its own frame
      // count here.
      const std::size_t frames = f.interval_code == 1 ? 1000 : 500;
      dir.Write(
          std::string(f.name) + ".dat",
          AgeImage(spec, PatternWords(f.channel_identifiers.size(), frames), f.trailing_bytes));
    }
    const std::string top = dir.path().substr(0, dir.path().size() - 1);

    const ProgramRun text = RunVarlo({"scan", top});
    // Flags are notes, not failures: even a cut file or a backward start leaves the exit status at
    // 0.
    EXPECT_EQ(text.exit_code, 0) << text.err;
    std::vector<std::string> expected;
    for (const std::string& line : c.text) expected.push_back(Expand(line, dir));
    // Compares the whole list, so a missing line, an extra one or a different order fails.
    EXPECT_EQ(CoverageLines(text.out), expected) << text.out;

    const ProgramRun csv = RunVarlo({"scan", "--csv", top});
    std::vector<std::string> rows = Lines(csv.out);
    const auto coverage_row = std::find_if(rows.begin(), rows.end(), [](const std::string& row) {
      return row.starts_with("coverage,");
    });
    // Must stop the test here: the loop below starts at `coverage_row + 1`, which is not valid if
    // no row was found.
    ASSERT_NE(coverage_row, rows.end()) << csv.out;
    std::vector<std::string> flagged;
    // The condition `row + 1 < rows.end()` leaves out the last row, the total.
    for (auto row = coverage_row + 1; row + 1 < rows.end(); ++row) {
      if (!row->starts_with("gap,") && !row->starts_with("overlap,") &&
          !row->starts_with("coverage,"))
        flagged.push_back(*row);
    }
    // The vector still holds the text form's lines.
    expected.clear();
    for (const std::string& row : c.csv) expected.push_back(Expand(row, dir));
    EXPECT_EQ(flagged, expected) << csv.out;

    const ProgramRun json = RunVarlo({"scan", "--json", top});
    // The default nlohmann::json object sorts its keys, so dumping the parsed report gives the
    // same bytes only if the program writes keys in alphabetical order too.
    const nlohmann::json report = nlohmann::json::parse(json.out);
    // Laid out exactly as nlohmann::json lays out the whole.
    EXPECT_EQ(report.dump(2) + "\n", json.out);
    nlohmann::json beyond = nlohmann::json::object();
    for (const nlohmann::json& coverage : report["coverage"]) {
      for (const char* key : {"changes", "backward_starts", "cuts"}) {
        // Copies a key only where it is present, so an empty "changes" array in a report without
        // changes would fail as well. A second coverage with the same key would replace the first;
        // the one case with two identifiers expects no keys.
        if (coverage.contains(key)) beyond[key] = coverage[key];
      }
    }
    EXPECT_EQ(beyond, Expand(c.json, dir));
  }
}

}  // namespace
}  // namespace varlo::testing
