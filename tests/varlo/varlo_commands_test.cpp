// The tool's command lines as a user types them: what each prints and how it exits.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "run_program.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

struct CommandCase {
  std::vector<std::string> arguments;  // "{dir}" stands for the fixture directory
  int exit_code;
  std::vector<std::string> out_has;  // substrings of stdout
  std::vector<std::string> err_has;  // substrings of stderr
  int err_lines = -1;                // the exact number of stderr lines, when not -1
  std::string stdout_path = "";      // where stdout goes instead of a file of its own
};

std::string Expand(std::string text, const std::string& dir) {
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) text.replace(at, 5, dir);
  return text;
}

class VarloCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RunVarlo({"synth", dir_.File("good.dat"), "--seconds", "2"}).exit_code, 0);
    age::HeaderSpec spec;
    spec.channel_count = 17;
    dir_.Write("c17.dat", AgeImage(spec, PatternWords(17, 4)));
    dir_.Write("short.dat", std::vector<std::uint8_t>(1000, 0));
    // Starts that the record's 32-bit StartTime cannot hold as they are.
    WriteStart("y1900.dat", 1900, 1, 1, 0, 0, 0);
    WriteStart("y1969.dat", 1969, 12, 31, 23, 59, 59);
    WriteStart("y2200.dat", 2200, 1, 1, 0, 0, 0);
    WriteStart("y2106.dat", 2106, 2, 7, 6, 28, 16);
    std::filesystem::create_directories(dir_.File(kDeep));
    dir_.Write(kDeep + "/deep.dat", AgeImage(age::HeaderSpec{}, PatternWords(1, 4)));
  }

  // Folders whose path is longer than the batch's 512-character directory field.
  inline static const std::string kDeep =
      std::string(200, 'a') + "/" + std::string(200, 'b') + "/" + std::string(200, 'c');

  void WriteStart(const std::string& name, std::int16_t year, std::int16_t month, std::int16_t day,
                  std::int16_t hour, std::int16_t minute, std::int16_t second) {
    age::HeaderSpec spec;
    spec.channel_count = 1;
    spec.year = year;
    spec.month = month;
    spec.day = day;
    spec.hour = hour;
    spec.minute = minute;
    spec.second = second;
    dir_.Write(name, AgeImage(spec, PatternWords(1, 4)));
  }

  TempDir dir_;
};

TEST_F(VarloCommands, PrintAndExitAsDocumented) {
  const std::vector<CommandCase> cases = {
      {{"--version"}, 0, {"varlo " VARLO_VERSION "\n"}, {}, 0},
      {{"--help"}, 0, {"info", "convert", "synth", "serve"}, {}, 0},
      {{"serve", "--help"}, 0, {"--bind", "--port", "--memory", "-r,--recursive"}, {}, 0},
      {{"info", "--help"}, 0, {"--json"}, {}, 0},
      {{"convert", "--help"}, 0, {"--format", "--to", "-j,--jobs", "-o,--output"}, {}, 0},
      {{"synth", "--help"}, 0, {"--rate", "--seed", "--start"}, {}, 0},
      // Bad usage.
      {{}, 2, {}, {"a command is required"}},
      {{"--frobnicate"}, 2, {}, {"frobnicate"}},
      {{"info"}, 2, {}, {"FILE is required"}},
      {{"info", "--frobnicate", "{dir}/good.dat"}, 2, {}, {"frobnicate"}},
      {{"convert", "{dir}/good.dat"}, 2, {}, {"--output is required"}},
      {{"convert", "{dir}/good.dat", "-o", "{dir}/o", "--to", "mp3"}, 2, {}, {"mp3"}},
      {{"convert", "{dir}/good.dat", "-o", "{dir}/o", "-j", "0"}, 2, {}, {"--jobs"}},
      {{"synth", "{dir}/x.dat", "--rate", "300"},
       2,
       {},
       {"125, 250, 500, 1000, 2000, 4000, 7812.5"}},
      {{"synth", "{dir}/x.dat", "--channels", "17"}, 2, {}, {"--channels"}},
      {{"synth", "{dir}/x.dat", "--format", "int16"}, 2, {}, {"--format"}},
      {{"synth", "{dir}/x.dat", "--start", "2024-02-30T00:00:00Z"}, 2, {}, {"2024-02-30"}},
      {{"synth", "{dir}/x.dat", "--seconds", "-1"}, 2, {}, {"--seconds"}},
      {{"synth", "{dir}/x.dat", "--seconds", "nan"}, 2, {}, {"--seconds", "nan"}},
      {{"synth", "{dir}/x.dat", "--seconds", "inf"}, 2, {}, {"--seconds"}},
      {{"synth", "{dir}/x.dat", "--seed", "18446744073709551616"}, 2, {}, {"--seed"}},
      {{"synth", "{dir}/x.dat", "--seed", "-1"}, 2, {}, {"--seed"}},
      {{"synth", "{dir}/x.dat", "--seed", "0x10"}, 2, {}, {"--seed"}},
      {{"serve"}, 2, {}, {"PATH is required"}},
      {{"serve", "{dir}", "--bind", "example.org"}, 2, {}, {"--bind", "not an address"}},
      {{"serve", "{dir}", "--port", "65536"}, 2, {}, {"--port"}},
      {{"serve", "{dir}", "--memory", "0"}, 2, {}, {"--memory"}},
      {{"serve", "{dir}", "-j", "0"}, 2, {}, {"--jobs"}},
      {{"serve", "{dir}", "--tolerance", "-1"}, 2, {}, {"--tolerance"}},
      // Files.
      {{"info", "{dir}/good.dat"},
       0,
       {"  start time     2024-05-01T12:00:00Z\n", "  sample rate    1000 Hz (interval code 1)\n",
        "  channels       4\n", "  frames         2000\n", "  duration       2 s\n"},
       {},
       0},
      {{"info", "{dir}/c17.dat"},
       1,
       {"  refused        the header cannot be translated: channel count 17 is outside 1..16\n"},
       {"varlo: {dir}/c17.dat: the header cannot be translated: channel count 17 is outside "
        "1..16\n"},
       1},
      {{"info", "{dir}/short.dat"},
       1,
       {},
       {"{dir}/short.dat: shorter than the 2048-byte header (1000 bytes)"},
       1},
      {{"info", "{dir}/none.dat"}, 1, {}, {"{dir}/none.dat: cannot open the file for reading"}, 1},
      // The true start for any year, and beside it what the record's StartTime holds.
      {{"info", "{dir}/y1900.dat"},
       0,
       {"  start time     1900-01-01T00:00:00Z\n",
        "  record start   2085978496 = 2036-02-07T06:28:16Z: the start modulo 2^32 seconds"},
       {},
       0},
      {{"info", "{dir}/y1969.dat"},
       0,
       {"  start time     1969-12-31T23:59:59Z\n",
        "  record start   0 = 1970-01-01T00:00:00Z: 0, since the start modulo 2^32 seconds is "
        "negative\n"},
       {},
       0},
      {{"info", "{dir}/y2200.dat"},
       0,
       {"  start time     2200-01-01T00:00:00Z\n", "  record start   0 = "},
       {},
       0},
      {{"info", "{dir}/y2106.dat", "--json"},
       0,
       {"\"start_time\": \"2106-02-07T06:28:16Z\"", "\"record_start_time\": 0",
        "\"record_start_rule\": \"the start modulo 2^32 seconds"},
       {},
       0},
      {{"convert", "{dir}/c17.dat", "{dir}/short.dat", "{dir}/good.dat", "-o", "{dir}/out"},
       1,
       {"{dir}/good.dat -> {dir}/out/good.rec\n"},
       {"varlo: {dir}/c17.dat: the header cannot be translated",
        "varlo: {dir}/short.dat: shorter than the 2048-byte header"},
       2},
      // What exists is replaced only when asked to.
      {{"convert", "{dir}/good.dat", "-o", "{dir}/out"},
       1,
       {},
       {"varlo: {dir}/good.dat: cannot write {dir}/out/good.rec: it exists "
        "already (--force replaces it)\n"},
       1},
      {{"convert", "{dir}/good.dat", "-o", "{dir}/out", "--force"}, 0, {" -> "}, {}, 0},
      {{"synth", "{dir}/again.synth", "--seed", "18446744073709551615", "--seconds", "1"},
       0,
       {},
       {},
       0},
      {{"synth", "{dir}/again.synth", "--seconds", "1"},
       1,
       {},
       {"varlo: {dir}/again.synth: it exists already (--force replaces it)\n"},
       1},
      {{"synth", "{dir}/again.synth", "--seconds", "1", "--force"}, 0, {}, {}, 0},
      {{"synth", "/dev/null", "--seconds", "1"}, 0, {}, {}, 0},
      // Output that cannot reach a full device is an error, never silence.
      {{"info", "{dir}/good.dat"},
       1,
       {},
       {"varlo: cannot write the standard output"},
       1,
       "/dev/full"},
      {{"info", "--json", "{dir}/good.dat"},
       1,
       {},
       {"varlo: cannot write the standard output"},
       1,
       "/dev/full"},
      {{"convert", "{dir}/good.dat", "-o", "{dir}/full"},
       1,
       {},
       {"varlo: cannot write the standard output: No space left on device"},
       1,
       "/dev/full"},
      {{"convert", "{dir}", "-o", "{dir}/all", "--format", "csv"},
       1,
       {"{dir}/good.dat -> {dir}/all/good.csv\n"},
       {"c17.dat", "short.dat"},
       2},
      // info and convert accept the same files: a name the plug-in's batch cannot carry is
      // refused by both.
      {{"info", "{dir}/" + kDeep + "/deep.dat"}, 1, {}, {"too long for the plug-in's batch"}, 1},
      {{"convert", "{dir}/" + kDeep + "/deep.dat", "-o", "{dir}/deep-out"},
       1,
       {},
       {"too long for the plug-in's batch"},
       1},
      {{"convert", "{dir}/good.dat", "-o", "{dir}/good.dat/out"}, 1, {}, {"output directory"}, 1},
      {{"convert", "{dir}/out", "-o", "{dir}/o2"}, 1, {}, {"no *.dat or *.age files"}, 1},
      {{"synth", "{dir}/good.dat/x.dat"},
       1,
       {},
       {"{dir}/good.dat/x.dat: cannot create the output directory"},
       1},
  };
  const std::string dir = dir_.path().substr(0, dir_.path().size() - 1);
  for (const CommandCase& c : cases) {
    std::vector<std::string> arguments;
    std::string shown = "varlo";
    for (const std::string& a : c.arguments) {
      arguments.push_back(Expand(a, dir));
      shown += " " + a;
    }
    SCOPED_TRACE(shown);
    const ProgramRun run = RunVarlo(arguments, c.stdout_path);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    for (const std::string& part : c.out_has) {
      EXPECT_NE(run.out.find(Expand(part, dir)), std::string::npos)
          << "stdout lacks: " << part << "\n"
          << run.out;
    }
    for (const std::string& part : c.err_has) {
      EXPECT_NE(run.err.find(Expand(part, dir)), std::string::npos)
          << "stderr lacks: " << part << "\n"
          << run.err;
    }
    if (c.err_lines >= 0) {
      EXPECT_EQ(Lines(run.err).size(), static_cast<std::size_t>(c.err_lines)) << run.err;
    }
  }
}

// Whether a number with a minus sign stands in the text, as a count of -1 would: a minus
// before a digit, not after a letter, digit or point (a date's "2024-05", a name's "n-1").
// The test folder, whose name holds a clock's count, is taken out first.
bool HasNegativeNumber(std::string text, const std::string& folder) {
  for (std::size_t at; (at = text.find(folder)) != std::string::npos;)
    text.erase(at, folder.size());
  return std::regex_search(text, std::regex(R"((^|[^[:alnum:]_.])-[0-9])"));
}

// A pipe is read once, front to back: info counts its frames to its end, convert says why
// the record cannot be made from it, and no count is ever negative.
TEST_F(VarloCommands, ReadsAPipeAsAStreamOrSaysWhyNot) {
  const std::string good = ReadWholeFile(dir_.File("good.dat"));
  const std::string cut = good.substr(0, good.size() - 5);  // the last frame incomplete
  const std::string short_input(1000, '\0');
  const struct {
    std::vector<std::string> arguments;
    const std::string* input;
    int exit_code;
    std::vector<std::string> out_has;
    std::vector<std::string> err_has;
  } cases[] = {
      {{"info", "/dev/stdin"},
       &good,
       0,
       {"  frames         2000\n", "  duration       2 s\n", "(read as a stream)"},
       {}},
      {{"info", "/dev/stdin"},
       &cut,
       0,
       {"  frames         1999 (11 trailing bytes ignored)\n"},
       {}},
      {{"info", "--json", "/dev/stdin"},
       &good,
       0,
       {"\"frames\": 2000", "\"trailing_bytes\": 0"},
       {}},
      {{"info", "/dev/stdin"},
       &short_input,
       1,
       {},
       {"/dev/stdin: shorter than the 2048-byte header (1000 bytes)"}},
      {{"convert", "/dev/stdin", "-o", dir_.File("piped")},
       &good,
       0,
       {"/dev/stdin -> " + dir_.File("piped/stdin.rec")},
       {}},
      {{"convert", "-", "-o", "-"},
       &good,
       1,
       {},
       {"-: a rec file states its frame count before its frames"}},
      {{"convert", "-", "-o", dir_.File("piped-short")},
       &short_input,
       1,
       {},
       {"-: shorter than the 2048-byte header (1000 bytes)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " of " + std::to_string(c.input->size()) + " bytes");
    const ProgramRun run = RunVarlo(c.arguments, "", c.input);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    for (const std::string& part : c.out_has)
      EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    for (const std::string& part : c.err_has)
      EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
    EXPECT_FALSE(HasNegativeNumber(run.out, dir_.path())) << run.out;
  }
}

// The test's working directory for a while, as a user's shell has one.
class InDirectory {
 public:
  explicit InDirectory(const std::string& path) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~InDirectory() { std::filesystem::current_path(before_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::filesystem::path before_;
};

// "-" is the standard input, even where the working directory holds a directory named "-";
// "./-" reaches that directory.
TEST_F(VarloCommands, DashIsTheStandardInputBesideADirectoryNamedDash) {
  const std::string good = ReadWholeFile(dir_.File("good.dat"));
  std::filesystem::create_directory(dir_.File("-"));
  std::filesystem::copy_file(dir_.File("short.dat"), dir_.File("-/inside.dat"));
  const InDirectory here(dir_.path());
  const struct {
    std::vector<std::string> arguments;
    const std::string* input;
    int exit_code;
    std::vector<std::string> out_has;
    std::string err_has;
  } cases[] = {
      {{"info", "-"}, &good, 0, {"-\n", "  frames         2000\n", "(read as a stream)"}, ""},
      {{"info", "--json", "-"}, &good, 0, {"\"file\": \"-\"", "\"frames\": 2000"}, ""},
      {{"info", "--brief", "-"}, &good, 0, {"-  ", "  ok"}, ""},
      {{"info", "--brief", "-", "-"}, &good, 2, {}, "the standard input (-) can be read once only"},
      {{"convert", "-", "-o", "out"}, &good, 0, {"- -> out/stdin.rec\n"}, ""},
      {{"convert", "-", "-o", "-", "--format", "csv"}, &good, 0, {"time_s,ch101"}, ""},
      {{"info", "./-"}, nullptr, 1, {"./-/inside.dat\n"}, "shorter than the 2048-byte header"},
      {{"info", "-", "-"}, &good, 2, {}, "the standard input (-) can be read once only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.arguments[1]);
    const ProgramRun run = RunVarlo(c.arguments, "", c.input);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    for (const std::string& part : c.out_has)
      EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    if (c.input != nullptr) {
      EXPECT_EQ(run.out.find("inside.dat"), std::string::npos) << run.out;
    }
  }
}

// The bar shows on a terminal only; without one, a successful batch prints nothing on stderr
// (checked in the table above). Every redraw fits the terminal, so none wraps, and the
// summary counts failed files as failed.
TEST_F(VarloCommands, ShowsProgressOnATerminal) {
  const std::string printed =
      RunVarloOnTerminal({"convert", dir_.File("good.dat"), "-o", dir_.File("tty")});
  EXPECT_NE(printed.find("1/1 files converted"), std::string::npos) << printed;
  EXPECT_NE(printed.find("MiB"), std::string::npos) << printed;

  for (const unsigned short columns :
       {static_cast<unsigned short>(45), static_cast<unsigned short>(20)}) {
    SCOPED_TRACE(columns);
    const std::string narrow =
        RunVarloOnTerminal({"convert", "--name", "record", dir_.File("good.dat"),
                            dir_.File("c17.dat"), dir_.File("short.dat"), dir_.File("good.dat"),
                            "-o", dir_.File("tty-" + std::to_string(columns))},
                           columns);
    if (columns == 45) {
      EXPECT_NE(narrow.find("4/4 files: 2 converted, 2 failed"), std::string::npos) << narrow;
    }
    // Each redraw starts at the line's start; messages, the listing and the summary end in a
    // newline.
    std::string piece;
    for (const char c : narrow + "\n") {
      if (c != '\r' && c != '\n') {
        piece += c;
        continue;
      }
      if (piece.rfind("\033[K", 0) == 0) piece.erase(0, 3);
      const bool message =
          piece.rfind("varlo: ", 0) == 0 || piece.find(" -> ") != std::string::npos;
      if (!message) {
        EXPECT_LT(piece.size(), columns) << piece;
      }
      piece.clear();
    }
  }
}

}  // namespace
}  // namespace varlo::testing
