// `varlo convert` on campaign trees, run after run as a campaign grows: --tree keeps station
// folders apart, --skip-existing converts only what is new and reports what is stale, and
// --per day|hour makes one output per identifier and period from consecutive files. Every
// output is read back with its format's reader and compared, frame by frame, with what the
// core hands a host for each input on its own.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "convert_fixture.hpp"
#include "run_program.hpp"
#include "support/age_fixture.hpp"
#include "support/recording_host.hpp"

namespace varlo::testing {
namespace {

namespace fs = std::filesystem;

// One AGE file of the campaign, below its root.
struct AgeFileSpec {
  // Taken below the input folder that WriteAge fills. The same string is what a Piece names as its
  // input and the key under which Expected keeps the core's samples.
  std::string path;
  // With --per, the outputs are named by it: 1011 on the first day gives 1011_20240501.
  std::uint16_t identifier = 1001;
  // The start as the header's separate fields. At leaves the year and month alone, so every file
  // it builds falls in May 2024.
  int year = 2024, month = 5, day = 1, hour = 0, minute = 0, second = 0;
  // It must be a rate the recorder has an interval code for, since WriteAge uses the code without
  // asking whether there is one.
  double rate = 125;
  // Counted per channel. Files have two channels, so 500 frames are 1000 values and, at 125 Hz,
  // four seconds.
  std::size_t frames = 0;
  // Picks the pattern of values, so frames taken from the wrong file or in the wrong order show up
  // as differences.
  std::uint32_t seed = 1;
};

// Frames of one input in an output, in order; an empty input stands for a gap.
struct Piece {
  // The path of an AgeFileSpec of the same case.
  std::string input;
  // Counted from zero in the input, not in the output: c.dat from 250 begins two seconds into that
  // file at 125 Hz.
  std::int64_t first = 0;
  // For a gap, the number of frames missing at the output's rate: 2 s at 125 Hz are 250.
  std::int64_t frames = 0;
};

// An output one run must store. Its pieces give both the values expected and the lines expected on
// stdout, one for each distinct input.
struct Made {
  std::string output;  // below the output directory
  std::vector<Piece> pieces;
  std::string start;  // the first frame's time, as HDF5 states it; empty: not checked
};

// One run of the program and all that must hold after it. Cases names these fields in designated
// initializers, which C++ accepts only in the order of declaration, so moving a field breaks the
// list.
struct Step {
  std::vector<AgeFileSpec> add = {};      // files that arrive before the run
  std::vector<AgeFileSpec> rewrite = {};  // files rewritten (the same size, other values)
  std::vector<std::string> options = {};  // after `convert IN -o OUT`
  int exit_code = 0;
  std::vector<Made> made = {};           // stored by this run, in the order listed
  // Read just before the run and compared after it, so each must already have been made by an
  // earlier run of the same case into the same directory.
  std::vector<std::string> kept = {};    // outputs that exist and stay byte for byte
  // Compared as the whole line after "varlo: ", once IN/ and OUT/ are replaced by the real
  // directories. The number of lines must match as well, so an empty list means a silent stderr.
  std::vector<std::string> errors = {};  // a piece of each stderr line, in order
  // Runs that share a name see each other's outputs, which --skip-existing needs; a run with a
  // name of its own starts from an empty place.
  std::string out = "out";
  bool normalized_int24 = false;  // WAV integers of normalized values: compared to the step
};

// The runs share one input tree and are done in order, each building on the files and outputs the
// earlier ones left.
struct CampaignCase {
  // Kept apart from the readable name because GoogleTest allows only letters, digits and
  // underscores in a parameter's name, and each must be unique.
  std::string tag;  // the test's name
  std::string name;
  std::vector<Step> runs;
};

AgeFileSpec At(std::string path, std::uint16_t identifier, int day, int hour, int minute,
               int second, std::size_t frames, double rate = 125, std::uint32_t seed = 1) {
  AgeFileSpec spec;
  spec.path = std::move(path);
  spec.identifier = identifier;
  spec.day = day;
  spec.hour = hour;
  spec.minute = minute;
  spec.second = second;
  spec.frames = frames;
  spec.rate = rate;
  spec.seed = seed;
  return spec;
}

// Three files of ten seconds back to back from midnight of the day, named by the day.
std::vector<AgeFileSpec> StationDay(const std::string& station, std::uint16_t identifier, int day) {
  std::vector<AgeFileSpec> files;
  for (int k = 0; k < 3; ++k) {
    // 1250 frames at 125 Hz last ten seconds, so each file starts exactly where the one before
    // ends and the day has no gap. The name puts a zero before the day, so it suits days 1 to 9.
    // Within a station the seed differs for each day and file: day 2 of 1011 has 1031, 1032 and
    // 1033.
    files.push_back(At(station + "/d0" + std::to_string(day) + "h0" + std::to_string(k) + ".dat",
                       identifier, day, 0, 0, 10 * k, 1250, 125,
                       static_cast<std::uint32_t>(identifier + 10 * day + k)));
  }
  return files;
}

// The pieces of an output that takes every frame of the files, in the order given. It adds no gaps
// and drops no overlap, so it fits only files that are back to back.
std::vector<Piece> Whole(const std::vector<AgeFileSpec>& files) {
  std::vector<Piece> pieces;
  for (const AgeFileSpec& file : files) {
    pieces.push_back({file.path, 0, static_cast<std::int64_t>(file.frames)});
  }
  return pieces;
}

// Keeps the order of the groups and of the files in each. Whole turns that order into the expected
// order of frames, so groups must be passed in time order where they share an output.
std::vector<AgeFileSpec> Joined(std::vector<std::vector<AgeFileSpec>> groups) {
  std::vector<AgeFileSpec> all;
  for (auto& group : groups) all.insert(all.end(), group.begin(), group.end());
  return all;
}

// Built once, at the first call, and handed out by reference. A test's parameter is an index into
// this list, so the number of tests, their names and their contents come from one place.
const std::vector<CampaignCase>& Cases() {
  static const std::vector<CampaignCase> cases = [] {
    // The first three files are all called a.dat and differ only in their folders, so their
    // outputs stay apart only if the folders are kept. top.dat has no folder, and its output must
    // land directly in the output directory.
    const AgeFileSpec day1 = At("st1011/2024-05-01/a.dat", 1011, 1, 6, 0, 0, 300, 125, 1);
    const AgeFileSpec day2 = At("st1011/2024-05-02/a.dat", 1011, 2, 6, 0, 0, 300, 125, 2);
    const AgeFileSpec other = At("st1012/2024-05-01/a.dat", 1012, 1, 6, 0, 0, 200, 250, 3);
    const AgeFileSpec top = At("top.dat", 1013, 1, 7, 0, 0, 100, 1000, 4);
    const AgeFileSpec late = At("st1012/2024-05-02/a.dat", 1012, 2, 6, 0, 0, 200, 250, 5);
    // The same header and number of frames with other values: the size cannot give the change
    // away, only the modification time that WriteAge moves on.
    AgeFileSpec day1_again = day1;
    day1_again.seed = 9;

    // Two stations with two days each for the first run; the third day of 1011 arrives only in the
    // second.
    const std::vector<AgeFileSpec> st1011_d1 = StationDay("st1011", 1011, 1);
    const std::vector<AgeFileSpec> st1011_d2 = StationDay("st1011", 1011, 2);
    const std::vector<AgeFileSpec> st1012_d1 = StationDay("st1012", 1012, 1);
    const std::vector<AgeFileSpec> st1012_d2 = StationDay("st1012", 1012, 2);
    const std::vector<AgeFileSpec> st1011_d3 = StationDay("st1011", 1011, 3);
    // The three files of that day end at 30 s, where this one starts, so the day made again is one
    // run of four files without a gap.
    const AgeFileSpec st1012_d2_more = At("st1012/d02h03.dat", 1012, 2, 0, 0, 30, 1250, 125, 77);

    // 5 s at 7812.5 Hz from 23:59:57: 23437.5 intervals before midnight, so the first
    // 23438 frames are the first day's and the day after begins 64 µs after midnight.
    const AgeFileSpec midnight = At("a.dat", 1001, 1, 23, 59, 57, 39063, 7812.5);
    // a, a gap of 2 s, b, and c overlapping b's last 2 s (250 frames at 125 Hz).
    const AgeFileSpec a = At("a.dat", 1001, 1, 0, 0, 0, 500);
    // a ends at 4 s and b starts at 6 s, hence a gap of 250 frames. b ends at 10 s.
    const AgeFileSpec b = At("b.dat", 1001, 1, 0, 0, 6, 500, 125, 2);
    const AgeFileSpec c = At("c.dat", 1001, 1, 0, 0, 8, 500, 125, 3);
    // Where b and c overlap, b's frames stay and c gives only what follows them. The total is 500
    // + 250 + 500 + 250 = 1500 frames, which is the 12 s from a's start to c's end at 125 Hz.
    const std::vector<Piece> filled = {
        {"a.dat", 0, 500}, {"", 0, 250}, {"b.dat", 0, 500}, {"c.dat", 250, 250}};
    // The rate changes within the first day.
    const AgeFileSpec slow = At("a.dat", 1001, 1, 0, 0, 0, 500, 125);
    // a lasts 500 / 125 = 4 s and this file starts right there, so nothing but the rate stands
    // against joining them. The next day has a single rate and must still be made.
    const AgeFileSpec fast = At("b.dat", 1001, 1, 0, 0, 4, 1000, 250, 2);
    const AgeFileSpec next_day = At("c.dat", 1001, 2, 0, 0, 0, 1000, 250, 3);

    const std::vector<std::string> tree = {"--tree", "--format", "h5"};
    // Without --force, a stale output is only reported. The case adds --force for its last run,
    // which makes the stale output again and still skips those that are up to date.
    const std::vector<std::string> skip = {"--tree", "--format", "h5", "--skip-existing"};
    const std::vector<std::string> days = {"--tree", "--per", "day", "--format", "h5"};
    const std::vector<std::string> days_again = {"--tree",   "--per", "day",
                                                 "--format", "h5",    "--skip-existing"};
    // The order within made counts, as stdout is compared line by line. With --gaps split the part
    // after a gap is an output of its own, named with its start: 1001_20240501T000006 begins six
    // seconds after midnight. A refused period gives exit code 1 but does not stop the others: in
    // RateChange the second day is stored although the first is not.
    return std::vector<CampaignCase>{
        {"NestedFoldersGrowing",
         "nested folders whose files share names, growing between runs",
         {{.add = {day1, day2, other, top},
           .options = tree,
           .made = {{"st1011/2024-05-01/a.h5", Whole({day1}), "2024-05-01T06:00:00.000Z"},
                    {"st1011/2024-05-02/a.h5", Whole({day2}), ""},
                    {"st1012/2024-05-01/a.h5", Whole({other}), ""},
                    {"top.h5", Whole({top}), ""}}},
          // One file arrives and one is rewritten: the new one is converted, the rewritten
          // one's output is stale and stays, the rest are skipped.
          {.add = {late},
           .rewrite = {day1_again},
           .options = skip,
           .made = {{"st1012/2024-05-02/a.h5", Whole({late}), ""}},
           .kept = {"st1011/2024-05-01/a.h5", "st1011/2024-05-02/a.h5", "st1012/2024-05-01/a.h5",
                    "top.h5"},
           .errors = {"OUT/st1011/2024-05-01/a.h5: stale, its input IN/st1011/2024-05-01/a.dat "
                      "was modified since it was made; left alone (--force converts it again)"}},
          {.options = {"--tree", "--format", "h5", "--skip-existing", "--force"},
           .made = {{"st1011/2024-05-01/a.h5", Whole({day1_again}), ""}},
           .kept = {"st1011/2024-05-02/a.h5", "st1012/2024-05-01/a.h5", "st1012/2024-05-02/a.h5",
                    "top.h5"}}}},
        {"StationDays",
         "station-days, then a day more, then a day that grew",
         {{.add = Joined({st1011_d1, st1011_d2, st1012_d1, st1012_d2}),
           .options = days,
           .made = {{"st1011/1011_20240501.h5", Whole(st1011_d1), "2024-05-01T00:00:00.000Z"},
                    {"st1011/1011_20240502.h5", Whole(st1011_d2), ""},
                    {"st1012/1012_20240501.h5", Whole(st1012_d1), ""},
                    {"st1012/1012_20240502.h5", Whole(st1012_d2), ""}}},
          {.add = st1011_d3,
           .options = days_again,
           .made = {{"st1011/1011_20240503.h5", Whole(st1011_d3), "2024-05-03T00:00:00.000Z"}},
           .kept = {"st1011/1011_20240501.h5", "st1011/1011_20240502.h5", "st1012/1012_20240501.h5",
                    "st1012/1012_20240502.h5"}},
          // A day that grows is stale, and --force makes it again from all its files.
          {.add = {st1012_d2_more},
           .options = days_again,
           .kept = {"st1011/1011_20240501.h5", "st1011/1011_20240502.h5", "st1011/1011_20240503.h5",
                    "st1012/1012_20240501.h5", "st1012/1012_20240502.h5"},
           .errors = {"OUT/st1012/1012_20240502.h5: stale, it was made without "
                      "IN/st1012/d02h03.dat, which is among its inputs now; left alone (--force "
                      "converts it again)"}},
          {.options = {"--tree", "--per", "day", "--format", "h5", "--skip-existing", "--force"},
           .made = {{"st1012/1012_20240502.h5", Whole(Joined({st1012_d2, {st1012_d2_more}})), ""}},
           .kept = {"st1011/1011_20240501.h5", "st1011/1011_20240502.h5", "st1011/1011_20240503.h5",
                    "st1012/1012_20240501.h5"}}}},
        {"AcrossMidnight",
         "a file across midnight, by day and by hour",
         {{.add = {midnight},
           .options = {"--per", "day", "--format", "h5"},
           .made =
               {{"1001_20240501.h5", {{"a.dat", 0, 23438}}, "2024-05-01T23:59:57.000000Z"},
                {"1001_20240502.h5", {{"a.dat", 23438, 15625}}, "2024-05-02T00:00:00.000064Z"}}},
          {.options = {"--per", "hour", "--format", "csv"},
           .made =
               {{"1001_20240501T23.csv", {{"a.dat", 0, 23438}}, "2024-05-01T23:59:57.000000Z"},
                {"1001_20240502T00.csv", {{"a.dat", 23438, 15625}}, "2024-05-02T00:00:00.000064Z"}},
           .out = "hours"}}},
        {"GapAndOverlap",
         "a gap and an overlap, filled and split",
         {{.add = {a, b, c},
           .options = {"--per", "day", "--format", "rec", "--sidecar"},
           .made = {{"1001_20240501.rec", filled, ""}}},
          {.options = {"--per", "day", "--format", "h5", "--gaps", "split"},
           .made = {{"1001_20240501.h5", {{"a.dat", 0, 500}}, "2024-05-01T00:00:00.000Z"},
                    {"1001_20240501T000006.h5",
                     {{"b.dat", 0, 500}, {"c.dat", 250, 250}},
                     "2024-05-01T00:00:06.000Z"}},
           .out = "split"},
          {.options = {"--per", "day", "--format", "csv"},
           .made = {{"1001_20240501.csv", filled, "2024-05-01T00:00:00.000Z"}},
           .out = "csv"},
          {.options = {"--per", "day", "--format", "wav", "--sample", "int24", "--normalize"},
           .made = {{"1001_20240501.wav", filled, ""}},
           .out = "wav",
           .normalized_int24 = true}}},
        {"RateChange",
         "a rate that changes within a day",
         {{.add = {slow, fast, next_day},
           .options = {"--per", "day", "--format", "h5"},
           .exit_code = 1,
           .made = {{"1001_20240502.h5", Whole({next_day}), ""}},
           .errors = {"OUT/1001_20240501.h5: not made: IN/a.dat and IN/b.dat differ in rate (125 "
                      "samples per second against 250 samples per second), so their frames "
                      "cannot make one run"}}}},
    };
  }();
  return cases;
}

// Holds the campaign's files and the values expected of them for one case. The parameter is an
// index into Cases.
class CampaignConvert : public ::testing::TestWithParam<std::size_t> {
 protected:
  // Writes a two-channel file with the start and rate of the spec. A rewritten file must already
  // exist, because its old modification time is read first.
  void WriteAge(const AgeFileSpec& file, bool rewrite) {
    age::HeaderSpec spec = ScaledSpec(2, file.identifier);
    spec.year = static_cast<std::int16_t>(file.year);
    spec.month = static_cast<std::int16_t>(file.month);
    spec.day = static_cast<std::int16_t>(file.day);
    spec.hour = static_cast<std::int16_t>(file.hour);
    spec.minute = static_cast<std::int16_t>(file.minute);
    spec.second = static_cast<std::int16_t>(file.second);
    spec.interval_code = *age::IntervalCodeForRate(file.rate);
    const std::string path = In(file.path);
    fs::create_directories(fs::path(path).parent_path());
    // Taken before the write, which replaces it. For a new file there is nothing to read, and
    // asking for the time of a missing file would throw.
    const auto before = rewrite ? fs::last_write_time(path) : fs::file_time_type();
    dir_.Write("in/" + file.path, AgeImage(spec, PatternWords(2, file.frames, file.seed)));
    // A clock's tick can be coarser than two writes: the rewritten file is a second newer.
    if (rewrite) fs::last_write_time(path, before + std::chrono::seconds(1));
  }

  // The program is given the folder above these files and prints their paths in this form, so the
  // expected listing is built with it too.
  std::string In(const std::string& path) const { return dir_.File("in/" + path); }

  // The files below `root`, relative to it.
  static std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> files;
    // A directory that was never made counts as empty; iterating over it would throw.
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      // Folders are left out, so only files can make the set differ from the outputs expected.
      if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
    }
    return files;
  }

  // What an output must hold: each piece's frames as the core converts its input, NaN for
  // a gap.
  std::vector<float> Expected(const std::vector<Piece>& pieces) {
    // Values lie frame by frame with the two channels side by side, so every count of frames is
    // doubled to index them.
    std::vector<float> values;
    for (const Piece& piece : pieces) {
      if (piece.input.empty()) {
        // One NaN for each channel of each missing frame: a gap of 250 frames gives 500 values.
        values.insert(values.end(), static_cast<std::size_t>(piece.frames) * 2,
                      std::numeric_limits<float>::quiet_NaN());
        continue;
      }
      // The core reads an input once and later pieces reuse its samples. The entry does not notice
      // a rewritten file, so the test erases it after each rewrite.
      if (!core_.contains(piece.input)) core_[piece.input] = CoreRecord(In(piece.input)).samples;
      const std::vector<float>& all = core_[piece.input];
      // The piece of c.dat with first 250 and 250 frames covers values 500 up to, not including,
      // 1000.
      const auto from = static_cast<std::size_t>(piece.first) * 2;
      const auto to = static_cast<std::size_t>(piece.first + piece.frames) * 2;
      EXPECT_LE(to, all.size()) << piece.input;
      // EXPECT_LE reports an input that is too short but goes on, so the end is held to what there
      // is instead of running past the vector.
      values.insert(values.end(), all.begin() + static_cast<std::ptrdiff_t>(from),
                    all.begin() + static_cast<std::ptrdiff_t>(std::min(to, all.size())));
    }
    return values;
  }

  // An ASSERT here leaves only this function: the test still goes on to the run's other outputs
  // and its messages.
  void CheckStored(const std::string& path, const std::vector<float>& expected,
                   bool normalized_int24) {
    const StoredFrames stored = ReadStored(path);
    ASSERT_TRUE(stored.ok) << path;
    EXPECT_EQ(stored.channels, 2);
    // Must hold before the loop, which indexes both vectors with the same counter.
    ASSERT_EQ(stored.values.size(), expected.size()) << path;
    float peak = 0;
    for (const float v : expected) {
      // Gaps are NaN and take no part in the peak. It is the peak of the whole output, over all
      // its inputs together, not of each file.
      if (std::isfinite(v)) peak = std::max(peak, std::fabs(v));
    }
    // Normalizing brings the peak to 32767/32768 of full scale: with a peak of 0.5 every value is
    // multiplied by about 1.99994. Used only for normalized integers.
    const double factor = 32767.0 / 32768.0 / static_cast<double>(peak);
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const float got = stored.values[i];
      const float want = expected[i];
      // NaN never equals itself, so a gap is tested with isnan, and in integers, which have no
      // NaN, it must be zero. Other values are compared by their bits, which also tells 0 from -0.
      bool same = std::isnan(want)
                      ? (normalized_int24 ? got == 0.0f : std::isnan(got))
                      : std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want);
      if (normalized_int24 && !std::isnan(want)) {
        // Normalized values were rounded to 24-bit integers, so they may be off by up to one step,
        // 1/2^23 or about 0.00000012. This replaces the comparison by bits above.
        same = std::fabs(static_cast<double>(got) - static_cast<double>(want) * factor) <=
               1.0 / (1 << 23);
      }
      // The count rises only on a difference, so at most three are printed for an output; the
      // first already fails the test.
      if (!same && wrong++ < 3)
        ADD_FAILURE() << path << " value " << i << ": " << got << " not " << want;
    }
  }

  // One directory for all runs of a case: the inputs are below in/, and each run's outputs are
  // below the name in its step.
  TempDir dir_;
  // The core's samples for each input, by its path below in/.
  std::map<std::string, std::vector<float>> core_;
};

TEST_P(CampaignConvert, EveryRunStoresWhatThePerFileReadsHold) {
  const CampaignCase& c = Cases()[GetParam()];
  SCOPED_TRACE(c.name);
  // Grows from run to run. Earlier outputs must still be there after later runs, so the directory
  // is compared with everything made so far and not just with this run's outputs.
  std::map<std::string, std::set<std::string>> stored;  // per output directory
  for (std::size_t r = 0; r < c.runs.size(); ++r) {
    const Step& run = c.runs[r];
    SCOPED_TRACE("run " + std::to_string(r + 1));
    for (const AgeFileSpec& file : run.add) WriteAge(file, false);
    for (const AgeFileSpec& file : run.rewrite) {
      WriteAge(file, true);
      // Otherwise Expected would go on comparing with the values from before the rewrite.
      core_.erase(file.path);
    }
    const std::string out = dir_.File(run.out);
    std::map<std::string, std::string> before;
    // Must come before the program runs, or there would be nothing to compare the bytes with.
    for (const std::string& kept : run.kept) before[kept] = ReadWholeFile(out + "/" + kept);

    std::vector<std::string> arguments = {"convert", dir_.File("in"), "-o", out};
    arguments.insert(arguments.end(), run.options.begin(), run.options.end());
    const ProgramRun ran = RunVarlo(arguments);
    EXPECT_EQ(ran.exit_code, run.exit_code) << ran.err;

    std::string listing;
    // With --sidecar every output has a .json file beside it, which has to be counted among the
    // files expected.
    const bool sidecars =
        std::find(run.options.begin(), run.options.end(), "--sidecar") != run.options.end();
    for (const Made& made : run.made) {
      std::vector<std::string> inputs;
      for (const Piece& piece : made.pieces) {
        // Each input is listed once for an output, in order of first use, and a gap has no line.
        // The filled output of a, b and c therefore gives three lines from its four pieces.
        if (!piece.input.empty() &&
            std::find(inputs.begin(), inputs.end(), piece.input) == inputs.end())
          inputs.push_back(piece.input);
      }
      for (const std::string& input : inputs) {
        listing += In(input) + " -> " + out + "/" + made.output + "\n";
      }
      SCOPED_TRACE(made.output);
      CheckStored(out + "/" + made.output, Expected(made.pieces), run.normalized_int24);
      if (!made.start.empty()) {
        EXPECT_EQ(ReadStored(out + "/" + made.output).start, made.start);
      }
      stored[run.out].insert(made.output);
      if (sidecars) stored[run.out].insert(made.output + ".json");
    }
    // Compared whole, so an output that was skipped, stale or refused must not appear in the
    // listing.
    EXPECT_EQ(ran.out, listing);
    for (const auto& [kept, bytes] : before) {
      // A plain truth test keeps whole files out of the failure message, where EXPECT_EQ would
      // print both.
      EXPECT_TRUE(ReadWholeFile(out + "/" + kept) == bytes) << kept << " changed";
    }
    // Nothing else: no temporary, nothing made for a refused period.
    EXPECT_EQ(FilesBelow(out), stored[run.out]);

    const std::vector<std::string> lines = Lines(ran.err);
    EXPECT_EQ(lines.size(), run.errors.size()) << ran.err;
    // Stops at the shorter list, so a wrong number of lines is reported above without reading past
    // either end.
    for (std::size_t e = 0; e < std::min(lines.size(), run.errors.size()); ++e) {
      std::string wanted = run.errors[e];
      for (const auto& [from, to] : {std::pair{std::string("IN/"), dir_.File("in/")},
                                     std::pair{std::string("OUT/"), out + "/"}}) {
        // The search resumes after the text just put in, so a directory whose own path contains
        // the placeholder is not replaced again and the loop ends.
        for (std::size_t at = 0; (at = wanted.find(from, at)) != std::string::npos; at += to.size())
          wanted.replace(at, from.size(), to);
      }
      EXPECT_EQ(lines[e], "varlo: " + wanted);
    }
  }
}

// The range leaves out its end, so the parameters are exactly the valid indexes of Cases.
INSTANTIATE_TEST_SUITE_P(Campaigns, CampaignConvert,
                         ::testing::Range<std::size_t>(0, Cases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return Cases()[param.param].tag;
                         });

// For tests that judge single outputs: each writes its own files into a fresh temporary directory.
class CampaignOutputs : public ::testing::Test {
 protected:
  // Gives back the path of the file it wrote. Calling it again with the same name replaces the
  // contents and leaves the time to the file system, so a test that depends on a newer time must
  // set it.
  std::string Age(const std::string& name, std::size_t frames, std::uint32_t seed = 1) {
    fs::create_directories(fs::path(dir_.File(name)).parent_path());
    return dir_.Write(name, AgeImage(ScaledSpec(2, 1001), PatternWords(2, frames, seed)));
  }

  TempDir dir_;
};

// What --skip-existing finds under an output's name, judged from the output (or a record's
// and a WAV file's sidecar) alone: up to date, or stale with the reason, and left alone.
TEST_F(CampaignOutputs, AnOutputIsStaleForWhatItSaysItWasMadeFrom) {
  // Each case makes an output, changes something or nothing, and runs again with --skip-existing.
  // Options count as changed by their effect: the second run's defaults are spelled out in the
  // reason, as with time=relative.
  const struct {
    // Also the name of the case's own folder, so it must be unique or cases would find each
    // other's outputs.
    std::string name;
    std::string format;
    std::vector<std::string> first;  // options of the run that makes the output
    std::vector<std::string> again;  // options of the run that judges it
    // Matched word for word by the conditions in the loop below; a text none of them knows would
    // change nothing.
    std::string change;              // what happens in between
    std::string stale;               // the reason; empty: up to date, skipped
  } cases[] = {
      {"same", "h5", {}, {}, "", ""},
      {"channels",
       "h5",
       {"--channels", "1"},
       {},
       "",
       "it was made with other options (format=h5 channels=1 compress=no per=file; now "
       "format=h5 compress=no per=file)"},
      {"time",
       "csv",
       {"--time", "utc"},
       {},
       "",
       "it was made with other options (format=csv time=utc per=file; now format=csv "
       "time=relative per=file)"},
      {"sample",
       "wav",
       {"--sidecar"},
       {"--sidecar", "--sample", "int32"},
       "",
       "it was made with other options (format=wav sample=float normalize=no per=file; now "
       "format=wav sample=int32 normalize=no per=file)"},
      {"record", "rec", {"--sidecar"}, {"--sidecar"}, "", ""},
      {"cut record",
       "rec",
       {"--sidecar"},
       {"--sidecar"},
       "cut output",
       "it is not the length its sidecar gives (4444 bytes, not 4448)"},
      {"cut wav",
       "wav",
       {"--sidecar"},
       {"--sidecar"},
       "cut output",
       "it is not the length its header gives"},
      {"no sidecar", "wav", {}, {"--sidecar"}, "", "its sidecar OUT/a.wav.json is missing"},
      {"grown input",
       "csv",
       {},
       {},
       "grow input",
       "its input IN/a.dat changed since it was made (4448 bytes then, 4456 now)"},
      {"another input",
       "csv",
       {},
       {},
       "other input",
       "it was made from IN/d1/a.dat, not from IN/a.dat"},
      {"not HDF5", "h5", {}, {}, "garbage output", "it cannot be read as HDF5: "},
      {"HDF5 of another program",
       "h5",
       {},
       {},
       "bare h5 output",
       "it does not say what it was made from"},
      {"a link", "csv", {}, {}, "link output", "it is a link, which is never followed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string root = dir_.File(c.name);
    const std::string input = Age(c.name + "/a.dat", 300);
    const std::string out = root + "/out";
    const std::string output = out + "/a." + c.format;
    std::vector<std::string> first = {"convert", input, "-o", out, "--format", c.format};
    // d1/a.dat has the same file name, so its output is also a.csv and stands where the second run
    // looks for the output of a.dat.
    if (c.change == "other input") first[1] = Age(c.name + "/d1/a.dat", 300, 2);
    first.insert(first.end(), c.first.begin(), c.first.end());
    ASSERT_EQ(RunVarlo(first).exit_code, 0);
    // Four bytes are one float, which takes the record from 4448 to the 4444 bytes the reason
    // names.
    if (c.change == "cut output") fs::resize_file(output, fs::file_size(output) - 4);
    // One frame more is two channels of four bytes: 4448 bytes become 4456.
    if (c.change == "grow input") Age(c.name + "/a.dat", 301);
    if (c.change == "garbage output" || c.change == "bare h5 output" || c.change == "link output") {
      // The output has to be out of the way first: H5F_ACC_EXCL refuses a file that exists, and so
      // does making a link.
      fs::remove(output);
    }
    if (c.change == "garbage output") {
      dir_.Write(c.name + "/out/a.h5", std::vector<std::uint8_t>(64, 7));
    }
    if (c.change == "bare h5 output") {
      // A valid HDF5 file with nothing in it: it opens, unlike the garbage, but names no input.
      H5Fclose(H5Fcreate(output.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT));
    }
    if (c.change == "link output") fs::create_symlink(input, output);
    // Reading a link would give the bytes of its target, here the input, so links are left out of
    // this comparison and the one at the end.
    const std::string before = fs::is_symlink(output) ? "" : ReadWholeFile(output);

    // The input is a.dat in every case, also where the first run converted another file.
    std::vector<std::string> again = {"convert",        input, "-o", out, "--format", c.format,
                                      "--skip-existing"};
    again.insert(again.end(), c.again.begin(), c.again.end());
    const ProgramRun run = RunVarlo(again);
    // A stale output is no failure: the exit code is 0, nothing is listed on stdout, and the
    // reason goes to stderr.
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    if (c.stale.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      std::string reason = c.stale;
      for (const auto& [from, to] :
           {std::pair{std::string("IN/"), root + "/"}, std::pair{std::string("OUT/"), out + "/"}}) {
        for (std::size_t at = 0; (at = reason.find(from, at)) != std::string::npos; at += to.size())
          reason.replace(at, from.size(), to);
      }
      // Only the start is compared, because the reason for an unreadable HDF5 file goes on with
      // details the case does not spell out. The ending is looked for separately.
      EXPECT_EQ(run.err.rfind("varlo: " + output + ": stale, " + reason, 0), 0u) << run.err;
      EXPECT_NE(run.err.find("; left alone (--force converts it again)\n"), std::string::npos);
      EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
    if (!fs::is_symlink(output)) {
      EXPECT_TRUE(ReadWholeFile(output) == before);
    }
  }
}

// The run's summary on a terminal counts what it skipped and what it left stale.
TEST_F(CampaignOutputs, TheSummaryCountsSkippedAndStaleOutputs) {
  const std::string in = dir_.File("in");
  Age("in/a.dat", 300, 1);
  Age("in/b.dat", 300, 2);
  // The same command runs twice, so only the changes to the input folder in between can make the
  // outcomes differ.
  const std::vector<std::string> convert = {
      "convert", in, "-o", dir_.File("out"), "--format", "h5", "--skip-existing"};
  ASSERT_EQ(RunVarlo(convert).exit_code, 0);
  // b keeps its size, so it is given a time one second after its old one to count as modified.
  // After that a is skipped, b is stale and the new c is converted, which makes the three files of
  // the summary.
  const auto time = fs::last_write_time(dir_.File("in/b.dat"));
  Age("in/b.dat", 300, 3);
  fs::last_write_time(dir_.File("in/b.dat"), time + std::chrono::seconds(1));
  Age("in/c.dat", 300, 4);
  const std::string printed = RunVarloOnTerminal(convert);
  EXPECT_NE(printed.find("3/3 files: 1 converted, 1 skipped, 1 stale"), std::string::npos)
      << printed;
}

// Options that cannot work together are bad usage, and say why.
TEST_F(CampaignOutputs, RefusesOptionsThatCannotWorkTogether) {
  // A real, readable input, so that a refusal can come only from the options.
  const std::string file = Age("a.dat", 100);
  const std::string out = dir_.File("out");
  const struct {
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {{file, "-o", out, "--gaps", "split"}, "--gaps is for --per day and --per hour"},
      {{file, "-o", out, "--per", "day", "--from", "10"},
       "--per day cuts the time itself; --from and --to are for --per file"},
      {{file, "-o", out, "--per", "hour", "--name", "record"},
       "--per hour names its outputs by identifier and period; --name is for --per file"},
      {{file, "-o", "-", "--per", "day", "--format", "csv"},
       "--per day may make many outputs, and -o - takes one"},
      {{"-", "-o", out, "--per", "day"}, "the standard input can be read once only"},
      {{file, "-o", out, "--skip-existing"},
       "--skip-existing with --format rec needs --sidecar: the file's bytes name no input, so "
       "its sidecar says what it was made from"},
      {{file, "-o", out, "--skip-existing", "--format", "wav"},
       "--skip-existing with --format wav needs --sidecar"},
      {{"-", "-o", out, "--skip-existing", "--format", "csv"}, "the standard input has neither"},
      {{file, "-o", "-", "--tree", "--format", "csv"},
       "--tree and --skip-existing are about files in an output directory"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"convert"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    SCOPED_TRACE(c.says);
    const std::string input;
    const ProgramRun run = RunVarlo(arguments, "", &input);
    // Bad usage has its own exit code, apart from the 1 of a run that could not make one of its
    // outputs.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // All cases name the same directory, so one look at the end shows that none of them got as far
  // as creating it.
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace varlo::testing
