// `varlo scan` over a campaign made with `varlo synth --start`, whose gaps and overlaps are
// known: the same facts in text, JSON and CSV, refused files counted, the exit status.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "run_program.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

// Checks `varlo scan` from the outside, by running the program and reading its output, messages
// and exit status. The VarloScan fixture builds a fresh campaign for each test from kCampaign,
// handing each Recording's strings to `varlo synth` as arguments, and adds one file that scan must
// refuse. Its tests then read that campaign in different forms and with different options, so
// their expected counts all depend on the same table. The VarloScanEntries tests build their own
// directories instead, for special entries, cut files and very many identifiers.
struct Recording {
  const char* name;
  const char* start;
  const char* seconds;
  const char* seed;  // the identifier is 1000 + seed
};

// 1001: a and b back to back, a gap of 5 s before c, d overlapping c by 5 s.
// 1002: e, then a gap of 5 s before f, which lies in a subdirectory.
constexpr Recording kCampaign[] = {
    {"a.dat", "2024-05-01T00:00:00Z", "10", "1"}, {"b.dat", "2024-05-01T00:00:10Z", "10", "1"},
    {"c.dat", "2024-05-01T00:00:25Z", "10", "1"}, {"d.dat", "2024-05-01T00:00:30Z", "10", "1"},
    {"e.dat", "2024-05-01T00:00:05Z", "20", "2"}, {"more/f.dat", "2024-05-01T00:00:30Z", "5", "2"},
};

class VarloScan : public ::testing::Test {
 protected:
  void SetUp() override {
    // The subdirectory has to exist before synth writes more/f.dat into it.
    std::filesystem::create_directories(dir_.File("more"));
    for (const Recording& r : kCampaign) {
      // A failed assertion in SetUp keeps the test body from running on an incomplete campaign.
      ASSERT_EQ(RunVarlo({"synth", dir_.File(r.name), "--start", r.start, "--seconds", r.seconds,
                          "--rate", "125", "--channels", "1", "--seed", r.seed})
                    .exit_code,
                0);
    }
    // One channel more than the 16 that scan takes, so the header is refused. This file is why a
    // scan of the whole campaign ends with status 1, and its name puts it last in path order.
    age::HeaderSpec spec;
    spec.channel_count = 17;
    dir_.Write("z-bad.dat", AgeImage(spec, PatternWords(17, 4)));
  }

  // Drops the closing slash, so that "{dir}/a.dat" in the cases below has just one.
  std::string Dir() const { return dir_.path().substr(0, dir_.path().size() - 1); }
  std::string Path(const char* name) const { return dir_.File(name); }

  // GoogleTest makes a new fixture object for each test, so a file added by one test is not seen
  // by another.
  TempDir dir_;
};

TEST_F(VarloScan, ReportsEachFileAndEveryGapAndOverlap) {
  const ProgramRun run = RunVarlo({"scan", "-r", Dir()});
  EXPECT_EQ(run.exit_code, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  // Seven file lines, a blank one, five for the coverages (1001 with its gap and its overlap, 1002
  // with its gap) and two to close, of which the last is the total.
  ASSERT_EQ(lines.size(), 7u + 1 + 5 + 2) << run.out;
  // Sorted by path; a subdirectory's files after the files beside it.
  EXPECT_EQ(lines[0].rfind(Path("a.dat") + "       1001  2024-05-01T00:00:00.000Z  "
                                           "2024-05-01T00:00:10.000Z   125 Hz   1 ch  1250 frames  "
                                           "0:00:10.000  ok",
                           0),
            0u)
      << lines[0];
  EXPECT_NE(lines[5].find("more/f.dat"), std::string::npos);
  EXPECT_NE(lines[6].find("z-bad.dat"), std::string::npos);
  EXPECT_NE(lines[6].find("refused: the header cannot be translated: channel count 17 is "
                          "outside 1..16"),
            std::string::npos)
      << lines[6];
  EXPECT_EQ(lines[7], "");
  // The recorded time is the sum of the files' lengths, so an overlap counts twice: four files of
  // 10 s give 40 s. That equals the span only because the gap and the overlap are both 5 s long.
  EXPECT_EQ(lines[8],
            "identifier 1001: 4 files, 2024-05-01T00:00:00.000Z to 2024-05-01T00:00:40.000Z, "
            "span 0:00:40.000, recorded 0:00:40.000, 1 gap, 1 overlap");
  // Runs from the end of b, 10 s + 10 s, to the start of c at 25 s.
  EXPECT_EQ(lines[9],
            "  gap      2024-05-01T00:00:20.000Z to 2024-05-01T00:00:25.000Z  "
            "0:00:05.000  between " +
                Path("b.dat") + " and " + Path("c.dat"));
  // Runs from the start of d at 30 s to the end of c, 25 s + 10 s.
  EXPECT_EQ(lines[10],
            "  overlap  2024-05-01T00:00:30.000Z to 2024-05-01T00:00:35.000Z  "
            "0:00:05.000  between " +
                Path("c.dat") + " and " + Path("d.dat"));
  // Here nothing overlaps, so the span of 30 s less the gap of 5 s is the recorded 25 s.
  EXPECT_EQ(lines[11].rfind("identifier 1002: 2 files, 2024-05-01T00:00:05.000Z to "
                            "2024-05-01T00:00:35.000Z, span 0:00:30.000, recorded 0:00:25.000, "
                            "1 gap, 0 overlaps",
                            0),
            0u);
  EXPECT_EQ(lines[12],
            "  gap      2024-05-01T00:00:25.000Z to 2024-05-01T00:00:30.000Z  "
            "0:00:05.000  between " +
                Path("e.dat") + " and " + Path("more/f.dat"));
  // Without --tolerance the limit follows from the sample rate, here 1/125 s or 8 ms, instead of
  // being a fixed number of seconds.
  EXPECT_EQ(lines.back(),
            "7 files: 6 accepted, 1 refused; gaps and overlaps beyond one sample interval");
  // One message per refusal.
  EXPECT_EQ(run.err, "varlo: " + Path("z-bad.dat") +
                         ": the header cannot be translated: channel count 17 is outside "
                         "1..16\n");
}

TEST_F(VarloScan, GivesTheSameFactsAsJsonAndCsv) {
  const ProgramRun run = RunVarlo({"scan", "-r", "--json", Dir()});
  EXPECT_EQ(run.exit_code, 1);
  const nlohmann::json report = nlohmann::json::parse(run.out);
  // Written as it is made, and laid out as nlohmann::json lays out the whole.
  EXPECT_EQ(report.dump(2) + "\n", run.out);
  EXPECT_EQ(report["accepted"], 6);
  EXPECT_EQ(report["refused"], 1);
  // Null stands for the default limit of one sample interval, which has no single value in seconds
  // for the whole report.
  EXPECT_TRUE(report["tolerance_seconds"].is_null());
  ASSERT_EQ(report["files"].size(), 7u);
  const nlohmann::json& a = report["files"][0];
  EXPECT_EQ(a["file"], Path("a.dat"));
  EXPECT_EQ(a["identifier"], 1001);
  EXPECT_EQ(a["start_time"], "2024-05-01T00:00:00.000Z");
  EXPECT_EQ(a["start_seconds"], 1714521600.0);
  EXPECT_EQ(a["end_time"], "2024-05-01T00:00:10.000Z");
  EXPECT_EQ(a["end_seconds"], 1714521610.0);
  EXPECT_EQ(a["duration"], "0:00:10.000");
  EXPECT_EQ(a["frames"], 1250);
  EXPECT_EQ(a["sample_rate"], 125.0);
  // A refused file keeps its place in the list, and what cannot be known about it is null instead
  // of left out.
  const nlohmann::json& bad = report["files"][6];
  EXPECT_EQ(bad["accepted"], false);
  EXPECT_EQ(bad["reason"], "the header cannot be translated: channel count 17 is outside 1..16");
  EXPECT_TRUE(bad["end_time"].is_null());

  ASSERT_EQ(report["coverage"].size(), 2u);
  const nlohmann::json& first = report["coverage"][0];
  EXPECT_EQ(first["identifier"], 1001);
  EXPECT_EQ(first["span_seconds"], 40.0);
  EXPECT_EQ(first["gap_seconds"], 5.0);
  // Compares the whole array, so an extra key or a second gap fails too. The paths are spliced
  // between the quotes of raw strings and must need no JSON escaping.
  EXPECT_EQ(first["gaps"], nlohmann::json::parse(R"([{"before": ")" + Path("b.dat") +
                                                 R"(", "after": ")" + Path("c.dat") +
                                                 R"(", "start": "2024-05-01T00:00:20.000Z",
        "start_seconds": 1714521620.0, "end": "2024-05-01T00:00:25.000Z",
        "end_seconds": 1714521625.0, "seconds": 5.0}])"));
  ASSERT_EQ(first["overlaps"].size(), 1u);
  EXPECT_EQ(first["overlaps"][0]["start"], "2024-05-01T00:00:30.000Z");
  EXPECT_EQ(first["overlaps"][0]["seconds"], 5.0);
  EXPECT_EQ(report["coverage"][1]["gaps"].size(), 1u);

  const ProgramRun csv = RunVarlo({"scan", "-r", "--csv", Dir()});
  EXPECT_EQ(csv.exit_code, 1);
  const std::vector<std::string> rows = Lines(csv.out);
  // The header, seven files, two coverages, three gaps and overlaps, and the total.
  ASSERT_EQ(rows.size(), 1u + 7 + 2 + 3 + 1) << csv.out;
  EXPECT_EQ(rows[0],
            "kind,identifier,file,next_file,start_time,start_seconds,end_time,end_seconds,"
            "duration_seconds,recorded_seconds,sample_rate,channels,frames,files,accepted,"
            "refused,reason,trailing_bytes");
  // The empty fields matter, as each row has the header's 18 columns: a file row has no next_file,
  // no recorded_seconds and no reason.
  EXPECT_EQ(rows[1], "file,1001," + Path("a.dat") +
                         ",,2024-05-01T00:00:00.000Z,1714521600,2024-05-01T00:00:10.000Z,"
                         "1714521610,10,,125,1,1250,1,1,0,,0");
  // Rows 1 to 7 are the files and row 8 is the coverage of 1001, so its gap comes at 9.
  EXPECT_EQ(rows[9], "gap,1001," + Path("b.dat") + "," + Path("c.dat") +
                         ",2024-05-01T00:00:20.000Z,1714521620,2024-05-01T00:00:25.000Z,"
                         "1714521625,5,,,,,,,,,");
  EXPECT_EQ(rows.back(), "total,,,,,,,,,,,,,7,6,1,,");
}

// Runs a table of command lines against the campaign. The status tells the outcomes apart: 0 when
// each file is accepted, 1 when one is refused or none is found, 2 when the command line itself is
// wrong.
TEST_F(VarloScan, CountsOnlyWhatItIsGiven) {
  struct Case {
    std::vector<std::string> arguments;  // after "scan"; "{dir}" stands for the campaign
    int exit_code;
    // Substrings that must occur, with "{dir}" expanded in them too; an empty list checks nothing.
    std::vector<std::string> out_has;
    std::vector<std::string> err_has;
  };
  // A gap counts only when it is longer than the tolerance: the 5 s gap and overlap disappear at
  // exactly 5 and are back at 4.5.
  const std::vector<Case> cases = {
      // Without -r the subdirectory's file is not taken in: e's coverage has no gap.
      {{"{dir}"}, 1, {"identifier 1002: 1 file,", "6 files: 5 accepted, 1 refused"}, {}},
      // Five seconds of tolerance hide the five-second gaps and overlaps.
      {{"-r", "--tolerance", "5", "{dir}"},
       1,
       {"span 0:00:40.000, recorded 0:00:40.000, 0 gaps, 0 overlaps",
        "gaps and overlaps beyond 5 s"},
       {}},
      {{"{dir}/a.dat", "{dir}/b.dat"},
       0,
       {"identifier 1001: 2 files", "0 gaps, 0 overlaps", "2 files: 2 accepted, 0 refused"},
       {}},
      {{"{dir}/a.dat", "{dir}/none.dat"},
       1,
       {"refused: cannot open the file for reading"},
       {"none.dat: cannot open the file for reading"}},
      {{"{dir}/more/empty"}, 1, {}, {"no *.dat or *.age files"}},
      {{"--json", "--csv", "{dir}"}, 2, {}, {"--csv"}},
      {{"-r", "--tolerance", "4.5", "{dir}"},
       1,
       {"recorded 0:00:40.000, 1 gap, 1 overlap", "gaps and overlaps beyond 4.5 s"},
       {}},
      {{"-r", "--tolerance", ".5", "{dir}"}, 1, {"gaps and overlaps beyond 0.5 s"}, {}},
      // Seconds are a decimal number, finite and not negative; nothing else stands for one.
      {{"--tolerance", "-1", "{dir}"}, 2, {}, {"--tolerance: '-1' is not"}},
      {{"--tolerance", "nan", "{dir}"}, 2, {}, {"--tolerance: 'nan' is not"}},
      {{"--tolerance", "inf", "{dir}"}, 2, {}, {"--tolerance: 'inf' is not"}},
      {{"--tolerance", "0x10", "{dir}"}, 2, {}, {"--tolerance: '0x10' is not"}},
      {{"--tolerance", "1e1", "{dir}"}, 2, {}, {"--tolerance: '1e1' is not"}},
      {{"--tolerance", "5s", "{dir}"}, 2, {}, {"--tolerance: '5s' is not"}},
      {{"--tolerance", "", "{dir}"}, 2, {}, {"--tolerance"}},
      {{"--tolerance", "1000000001", "{dir}"}, 2, {}, {"--tolerance: '1000000001' is not"}},
      {{"--plot", "{dir}/t.gif", "{dir}"}, 2, {}, {"t.gif"}},
      {{}, 2, {}, {"PATH is required"}},
  };
  // Made before the runs for the case that expects "no *.dat or *.age files". Being empty, it
  // leaves the counts of the recursive scans alone.
  std::filesystem::create_directories(dir_.File("more/empty"));
  const auto expand = [&](std::string text) {
    // The 5 below is the length of "{dir}". The search starts over after each replacement, so the
    // directory's path must not contain that text itself.
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
      text.replace(at, 5, Dir());
    return text;
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"scan"};
    for (const std::string& a : c.arguments) arguments.push_back(expand(a));
    // Names the command line in a failure message, since the cases have no titles.
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = RunVarlo(arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    for (const std::string& part : c.out_has) {
      EXPECT_NE(run.out.find(expand(part)), std::string::npos) << part << "\n" << run.out;
    }
    for (const std::string& part : c.err_has) {
      EXPECT_NE(run.err.find(expand(part)), std::string::npos) << part << "\n" << run.err;
    }
  }
}

// Holds `info --brief` to the lines and messages of `scan` for an accepted and a refused file.
// Only the first two lines are compared, because scan goes on with coverages and a total, while
// brief must stop there.
TEST_F(VarloScan, InfoBriefPrintsTheScanLine) {
  const ProgramRun scan = RunVarlo({"scan", Path("a.dat"), Path("z-bad.dat")});
  const ProgramRun brief = RunVarlo({"info", "--brief", Path("a.dat"), Path("z-bad.dat")});
  EXPECT_EQ(brief.exit_code, 1);
  const std::vector<std::string> scan_lines = Lines(scan.out), brief_lines = Lines(brief.out);
  ASSERT_EQ(brief_lines.size(), 2u) << brief.out;
  EXPECT_EQ(brief_lines[0], scan_lines[0]);
  EXPECT_EQ(brief_lines[1], scan_lines[1]);
  EXPECT_EQ(brief.err, scan.err);
}

TEST_F(VarloScan, DrawsTheTimeline) {
  // Lies inside the scanned directory, but its .png ending keeps it out of the files that scan
  // takes.
  const std::string picture = dir_.File("timeline.png");
  const ProgramRun run = RunVarlo({"scan", "-r", Dir(), "--plot", picture});
  EXPECT_EQ(run.exit_code, 1);  // the refused file still counts
  const std::string png = ReadWholeFile(picture);
  ASSERT_GT(png.size(), 24u);
  // The eight-byte signature that opens every PNG file. The \x89 escape ends at the P, which is
  // not a hexadecimal digit.
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

// Entries named like AGE files that scan cannot read as files are listed as refused with the
// reason, never passed over: a FIFO (which scan does not open, so it cannot wait on it) and
// a link that leads nowhere.
TEST(VarloScanEntries, RefusesWhatIsNoRegularFile) {
  TempDir dir;
  age::HeaderSpec spec;
  dir.Write("a.dat", AgeImage(spec, PatternWords(1, 10)));
  // Opening a FIFO for reading blocks until someone opens it for writing, and nobody does here, so
  // a scan that opened it would hang this test.
  ASSERT_EQ(mkfifo(dir.File("b-fifo.dat").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.File("nowhere.dat"), dir.File("c-gone.dat"));
  std::filesystem::create_directories(dir.File("deeper"));
  // A relative target is resolved from the link's own directory, so this one points to
  // deeper/missing. It also covers the .age ending and a refusal below the top directory.
  std::filesystem::create_symlink("missing", dir.File("deeper/d-gone.age"));
  const std::string top = dir.path().substr(0, dir.path().size() - 1);

  const ProgramRun run = RunVarlo({"scan", "-r", top});
  EXPECT_EQ(run.exit_code, 1);
  const std::vector<std::string> lines = Lines(run.out);
  // Four entries, then a blank line, one coverage line for a.dat, which has no gaps, another
  // separating line and the total.
  ASSERT_EQ(lines.size(), 4u + 1 + 1 + 1 + 1) << run.out;
  EXPECT_EQ(lines[0].rfind(dir.File("a.dat"), 0), 0u) << lines[0];
  EXPECT_NE(lines[1].find("b-fifo.dat"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("refused: not a regular file (a FIFO), so it is not read"),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("c-gone.dat"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("refused: a link that leads nowhere"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("deeper/d-gone.age"), std::string::npos) << lines[3];
  EXPECT_EQ(lines.back(),
            "4 files: 1 accepted, 3 refused; gaps and overlaps beyond one sample interval");
  EXPECT_NE(run.err.find(dir.File("b-fifo.dat") + ": not a regular file"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(dir.File("c-gone.dat") + ": a link that leads nowhere"), std::string::npos)
      << run.err;

  const nlohmann::json report = nlohmann::json::parse(RunVarlo({"scan", "--json", top}).out);
  EXPECT_EQ(report["refused"], 2);  // the subdirectory is not walked without -r
  // Index 1 is the FIFO, as the entries are listed in path order.
  EXPECT_EQ(report["files"][1]["accepted"], false);
  EXPECT_EQ(report["files"][1]["reason"], "not a regular file (a FIFO), so it is not read");
}

// A file cut inside a frame is accepted, as the plug-in accepts it, but every form of the
// report says what its last whole frame leaves over.
TEST(VarloScanEntries, NamesTrailingBytes) {
  TempDir dir;
  age::HeaderSpec spec;
  spec.channel_count = 2;
  // Ten whole frames of two channels followed by 7 bytes, too few for another frame.
  const std::string cut = dir.Write("cut.dat", AgeImage(spec, PatternWords(2, 10), 7));
  const std::string whole = dir.Write("whole.dat", AgeImage(spec, PatternWords(2, 10)));

  const ProgramRun text = RunVarlo({"scan", cut, whole});
  // Trailing bytes are reported but do not make the scan fail.
  EXPECT_EQ(text.exit_code, 0) << text.err;
  const std::vector<std::string> lines = Lines(text.out);
  ASSERT_GE(lines.size(), 2u);
  // The leftover bytes add neither a frame nor time: 10 frames at 1000 Hz last 0.010 s.
  EXPECT_TRUE(lines[0].ends_with("10 frames  0:00:00.010  ok, 7 trailing bytes ignored"))
      << lines[0];
  // Nothing may follow "ok" for a whole file, not even a count of zero; JSON and CSV do write the
  // 0.
  EXPECT_TRUE(lines[1].ends_with("  ok")) << lines[1];
  EXPECT_EQ(lines.back(),
            "2 files: 2 accepted (1 with trailing bytes), 0 refused; gaps and overlaps beyond "
            "one sample interval");

  const nlohmann::json report = nlohmann::json::parse(RunVarlo({"scan", "--json", cut, whole}).out);
  EXPECT_EQ(report["files"][0]["trailing_bytes"], 7);
  EXPECT_EQ(report["files"][1]["trailing_bytes"], 0);

  const std::vector<std::string> rows = Lines(RunVarlo({"scan", "--csv", cut, whole}).out);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_TRUE(rows[0].ends_with(",reason,trailing_bytes")) << rows[0];
  // Read from the right: 7 trailing bytes, no reason, 0 refused, 1 accepted, 1 file.
  EXPECT_TRUE(rows[1].ends_with(",1,1,0,,7")) << rows[1];
  EXPECT_TRUE(rows[2].ends_with(",1,1,0,,0")) << rows[2];
}

// A timeline of more identifiers than a picture has room for at the usual row height still
// comes out, within the size the PNG writer takes; past what any row height holds, it draws
// the first rows and says so, with the failing status.
TEST(VarloScanEntries, DrawsATimelineOfManyIdentifiers) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("more"));
  // Gives each file its number as both name and identifier, so each file needs a row of its own in
  // the timeline. The numbers stay below 5000 and fit the 16-bit field.
  const auto write = [&](int from, int to, const std::string& under) {
    for (int i = from; i < to; ++i) {
      age::HeaderSpec spec;
      spec.channel_count = 1;
      spec.id_number = static_cast<std::uint16_t>(i);
      dir.Write(under + std::to_string(i) + ".dat", AgeImage(spec, PatternWords(1, 10)));
    }
  };
  // Split over two directories so that one tree serves both runs: without -r scan meets 1000
  // identifiers, with -r it meets 5000.
  write(0, 1000, "");
  write(1000, 5000, "more/");
  const std::string top = dir.path().substr(0, dir.path().size() - 1);
  const std::string picture = dir.File("t.png");

  const ProgramRun fits = RunVarlo({"scan", top, "--plot", picture});
  EXPECT_EQ(fits.exit_code, 0) << fits.err;
  png_image png{};
  // libpng's simplified API needs the structure zeroed and its version set before the read begins.
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, picture.c_str()));
  EXPECT_EQ(png.width, 1200u);
  EXPECT_LE(png.height, 32767u);
  // Only the header has been read; this releases what libpng still holds for the unfinished read.
  png_image_free(&png);

  // The picture from the first run is still there, hence --force.
  const ProgramRun crowded = RunVarlo({"scan", "-r", top, "--plot", picture, "--force"});
  // Each file is accepted, so the status of 1 comes from the rows that did not fit.
  EXPECT_EQ(crowded.exit_code, 1);
  EXPECT_NE(crowded.err.find(picture + ": the timeline holds at most "), std::string::npos)
      << crowded.err;
  EXPECT_NE(crowded.err.find("of 5000 identifiers"), std::string::npos) << crowded.err;
  // Cleared again, so that nothing of the first picture is left when the second is read.
  png = {};
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, picture.c_str()));
  EXPECT_LE(png.height, 32767u);
  png_image_free(&png);
}

}  // namespace
}  // namespace varlo::testing
