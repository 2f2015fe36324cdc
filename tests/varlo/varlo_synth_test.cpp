// `varlo synth`: valid files the conversion accepts, the requested layout, content that
// looks like a recording, the same bytes for the same seed on any number of threads, and
// a progress bar on a terminal only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include "age/age_header.hpp"
#include "age/translate.hpp"
#include "convert/age_file_converter.hpp"
#include "lib/synth_sine.hpp"
#include "run_program.hpp"
#include "support/age_fixture.hpp"
#include "support/recording_host.hpp"

namespace varlo::testing {
namespace {

struct SynthCase {
  std::vector<std::string> options;
  int channels;
  double rate;
  std::int64_t frames;
  bool float_samples;
  std::int32_t start;  // seconds since 1970
};

TEST(VarloSynth, WritesTheRequestedRecording) {
  TempDir dir;
  const std::vector<SynthCase> cases = {
      {{}, 4, 1000, 10000, false, 1714564800},
      {{"--channels", "16", "--rate", "7812.5", "--seconds", "0.5", "--format", "float"},
       16,
       7812.5,
       3906,
       true,
       1714564800},
      {{"--channels", "1", "--rate", "125", "--seconds", "3", "--start", "1999-12-31 23:59:59"},
       1,
       125,
       375,
       false,
       946684799},
      {{"--rate", "4000", "--seconds", "0", "--start", "2024-05-01T12:00:01z"},
       4,
       4000,
       0,
       false,
       1714564801},
  };
  for (const SynthCase& c : cases) {
    const std::string out = dir.File("s" + std::to_string(&c - cases.data()) + ".dat");
    std::vector<std::string> arguments = {"synth", out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ASSERT_EQ(RunVarlo(arguments).exit_code, 0);
    EXPECT_EQ(std::filesystem::file_size(out),
              static_cast<std::uintmax_t>(2048 + c.frames * c.channels * 4));

    convert::AgeFileConverter converter;
    RecordingHost host;
    const convert::FileResult result = converter.ConvertAgeFile(out, host);
    ASSERT_EQ(result.outcome, convert::FileOutcome::kConverted);
    const age::HeaderView header(converter.age_header());
    EXPECT_EQ(header.channel_count(), c.channels);
    EXPECT_EQ(age::RecordingSampleRate(header), c.rate);
    EXPECT_EQ(header.float_samples(), c.float_samples);
    EXPECT_EQ(age::RecordingStartTime(header), c.start);
    EXPECT_EQ(result.frames, c.frames);

    // A recording: every channel moves, stays within a few units, and differs from the next.
    const std::vector<float>& samples = host.records[0].samples;
    for (int ch = 0; c.frames > 1 && ch < c.channels; ++ch) {
      float low = samples[static_cast<std::size_t>(ch)], high = low;
      for (std::int64_t f = 0; f < c.frames; ++f) {
        const float v = samples[static_cast<std::size_t>(f * c.channels + ch)];
        low = std::min(low, v);
        high = std::max(high, v);
      }
      EXPECT_GT(high - low, 0.1f) << "channel " << ch + 1;
      EXPECT_LT(std::max(std::fabs(low), std::fabs(high)), 2.0f) << "channel " << ch + 1;
      if (ch > 0) {
        EXPECT_NE(samples[static_cast<std::size_t>(ch)], samples[static_cast<std::size_t>(ch - 1)]);
      }
    }
    // Each channel has its own calibration.
    if (c.channels > 1) {
      EXPECT_NE(header.pos_scale(1), header.pos_scale(2));
    }
  }
}

// The header reads a stored year below 1900 as 2000 more, so an earlier start would come
// back 2000 years late: it is refused, and nothing is written. Four digits end the years.
TEST(VarloSynth, StartsAtTheEdgesOfTheYearsTheHeaderKeeps) {
  TempDir dir;
  const struct {
    const char* start;
    const char* read_back;  // by info; nullptr: refused
  } cases[] = {
      {"1899-12-31T23:59:59Z", nullptr},
      {"1899-12-31T00:00:00Z", nullptr},
      {"0100-01-01T00:00:00Z", nullptr},
      {"1900-01-01T00:00:00Z", "1900-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
      {"10000-01-01T00:00:00Z", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const std::string out = dir.File("y" + std::to_string(&c - cases) + ".dat");
    const ProgramRun synth =
        RunVarlo({"synth", out, "--channels", "1", "--seconds", "0", "--start", c.start});
    if (c.read_back == nullptr) {
      EXPECT_EQ(synth.exit_code, 2);
      EXPECT_NE(synth.err.find("(years 1900-9999)"), std::string::npos) << synth.err;
      EXPECT_FALSE(std::filesystem::exists(out));
      continue;
    }
    ASSERT_EQ(synth.exit_code, 0) << synth.err;
    const ProgramRun info = RunVarlo({"info", out});
    EXPECT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("  start time     ") + c.read_back + "\n"),
              std::string::npos)
        << info.out;
  }
}

// OUT's folder is made with the folders above it, as convert makes its -o folder; a file
// standing where a folder must go is named, and nothing is written.
TEST(VarloSynth, MakesTheFolderOfItsFile) {
  TempDir dir;
  const std::uint8_t some[] = {1, 2, 3};
  dir.Write("plain", some);
  const struct {
    std::string out;
    int exit_code;
    const char* err_has;  // nullptr: nothing on stderr
  } cases[] = {
      {dir.File("st1011/2024/05/01/a.dat"), 0, nullptr},
      {dir.File("st1011/2024/05/01/b.dat"), 0, nullptr},  // the folder stands already
      {dir.File("plain/c.dat"), 1, ": cannot create the output directory: "},
      {dir.File("plain/deeper/d.dat"), 1, ": cannot create the output directory: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const ProgramRun run = RunVarlo({"synth", c.out, "--channels", "1", "--seconds", "0"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    if (c.err_has == nullptr) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(std::filesystem::file_size(c.out), 2048u);
    } else {
      EXPECT_EQ(run.err.rfind("varlo: " + c.out + c.err_has, 0), 0u) << run.err;
      EXPECT_FALSE(std::filesystem::exists(c.out));
    }
  }
}

TEST(VarloSynth, SameSeedSameBytes) {
  TempDir dir;
  for (const char* name : {"a.dat", "b.dat"}) {
    ASSERT_EQ(RunVarlo({"synth", dir.File(name), "--seed", "42", "--seconds", "2"}).exit_code, 0);
  }
  ASSERT_EQ(RunVarlo({"synth", dir.File("c.dat"), "--seed", "43", "--seconds", "2"}).exit_code, 0);
  EXPECT_EQ(ReadWholeFile(dir.File("a.dat")), ReadWholeFile(dir.File("b.dat")));
  EXPECT_NE(ReadWholeFile(dir.File("a.dat")).substr(2048),
            ReadWholeFile(dir.File("c.dat")).substr(2048));
}

// 64-bit FNV-1a: enough to tell one file's bytes from another's.
std::uint64_t Fingerprint(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  }
  return hash;
}

// The bytes that given options have always given, recorded from the generator as it was
// when it wrote one sample after another with std::sin. Each file spans several of the
// blocks that the generator's threads share out (16384 frames): one ends a frame past a
// block, and in the 2-channel one at 125 Hz a level step falls on a block's first frame,
// twice. The float files hold words that the fast sines leave to std::sin, a few in every
// thousand. Neither the number of threads nor a terminal changes a byte.
TEST(VarloSynth, WritesTheBytesItAlwaysWrote) {
  struct Recorded {
    std::vector<std::string> options;
    std::uintmax_t size;
    std::uint64_t fingerprint;
  };
  const std::vector<Recorded> recorded = {
      {{"--seconds", "30"}, 482048, 0x6eda289dbf9d505full},
      {{"--channels", "16", "--rate", "7812.5", "--seconds", "3", "--format", "float", "--seed",
        "7"},
       1502080,
       0x2343847f7c0ac2edull},
      {{"--channels", "2", "--rate", "125", "--seconds", "400", "--seed", "85"},
       402048,
       0x5b7bdab06d5a2df0ull},
      {{"--channels", "3", "--rate", "2000", "--seconds", "8.1925", "--seed",
        "18446744073709551615"},
       198668,
       0x099fcee16b8e770bull},
      {{"--channels", "16", "--rate", "4000", "--seconds", "10", "--seed", "0", "--start",
        "1999-12-31T23:59:59Z"},
       2562048,
       0x2b7da7a48b0ed33dull},
  };
  TempDir dir;
  for (const Recorded& r : recorded) {
    for (const char* jobs : {"", "1", "3", "16"}) {
      const std::string out = dir.File("r" + std::to_string(&r - recorded.data()) + "-" + jobs);
      std::vector<std::string> arguments = {"synth", out};
      arguments.insert(arguments.end(), r.options.begin(), r.options.end());
      if (*jobs != '\0') arguments.insert(arguments.end(), {"--jobs", jobs});
      SCOPED_TRACE(::testing::PrintToString(arguments));
      const ProgramRun run = RunVarlo(arguments);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      EXPECT_EQ(run.err, "");  // not a terminal: no bar
      const std::string bytes = ReadWholeFile(out);
      EXPECT_EQ(bytes.size(), r.size);
      EXPECT_EQ(Fingerprint(bytes), r.fingerprint);
    }
  }
  const std::string on_terminal = dir.File("terminal.dat");
  RunVarloOnTerminal({"synth", on_terminal, "--channels", "2", "--rate", "125", "--seconds", "400",
                      "--seed", "85"});
  EXPECT_EQ(Fingerprint(ReadWholeFile(on_terminal)), recorded[2].fingerprint);
}

// The synthetic samples rest on FastSines staying this close to std::sin (a word is taken
// from std::sin wherever a difference of 1e-11 could change it): at the ends of its range,
// around multiples of pi where the reduction cancels most, and over the generator's own
// angles far into a long recording.
TEST(VarloSynth, FastSinesStayWithinAFewUlpOfStdSin) {
  std::vector<double> angles = {0.0,
                                -0.0,
                                1e-300,
                                0x1p-30,
                                std::numbers::pi / 2,
                                std::numbers::pi,
                                -std::numbers::pi,
                                100.0,
                                -12345.678,
                                std::nextafter(lib::kFastSineLimit, 0.0),
                                -std::nextafter(lib::kFastSineLimit, 0.0)};
  for (const double k : {1.0, 3.0, 1e3, 65536.0, 3.3e8}) {
    double near = std::nextafter(k * std::numbers::pi, 0.0);
    for (int s = 0; s < 4; ++s, near = std::nextafter(near, 1e300)) angles.push_back(near);
  }
  std::mt19937_64 random(5);
  for (int i = 0; i < 200000; ++i) {
    const double unit = std::ldexp(static_cast<double>(random() >> 11), -53);
    const double step = 2.0 * std::numbers::pi * 0.071 * 3.055;  // the fastest sine
    angles.push_back(i % 2 == 0 ? unit * lib::kFastSineLimit
                                : step * std::floor(unit * lib::kFastSineLimit / step - 8) +
                                      std::numbers::pi * 2 * unit);
  }
  while (angles.size() % 4 != 0) angles.push_back(1.0);
  double worst = 0.0, worst_angle = 0.0;
  const auto check = [&](const auto& sines, std::size_t first) {
    for (std::size_t lane = 0; lane < sizeof sines / sizeof(double); ++lane) {
      const double difference = std::fabs(sines[lane] - std::sin(angles[first + lane]));
      if (difference > worst) {
        worst = difference;
        worst_angle = angles[first + lane];
      }
    }
  };
  // Both widths: the two-lane form everywhere, the four-lane one where AVX2 is.
  for (std::size_t i = 0; i < angles.size(); i += 4) {
    lib::DoublePair pair = {angles[i], angles[i + 1]};
    lib::FastSines(pair);
    check(pair, i);
    lib::DoubleQuad quad = {angles[i], angles[i + 1], angles[i + 2], angles[i + 3]};
    lib::FastSines(quad);
    check(quad, i);
  }
  EXPECT_LE(worst, 1e-15) << "at " << worst_angle;
}

// Every redraw of the bar, and every line, as the terminal shows them.
std::vector<std::string> TerminalPieces(const std::string& printed) {
  std::vector<std::string> pieces(1);
  for (const char c : printed) {
    if (c == '\r' || c == '\n') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  for (std::string& piece : pieces) {
    if (piece.rfind("\033[K", 0) == 0) piece.erase(0, 3);
  }
  return pieces;
}

bool Shows(const std::string& printed, const std::string& part) {
  return printed.find(part) != std::string::npos;
}

// On a terminal the bar shows the MiB written and stays as a summary; a run that fails says
// so on the bar and on a line of its own; every redraw fits the terminal. Bytes that go to
// the terminal itself get no bar in their midst.
TEST(VarloSynth, ShowsProgressOnATerminal) {
  TempDir dir;
  // Into a FIFO that is read only once the bar has shown the time left, so that a redraw
  // before the end comes on any machine: the run waits for its reader until then.
  const std::string fifo = dir.File("long.dat");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::size_t drained = 0;
  const auto drain = [&] {
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    char buffer[1 << 16];
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
      drained += static_cast<std::size_t>(got);
  };
  // Far more than the FIFO holds: 2048 + 250000 * 4 bytes.
  const std::string written =
      RunVarloOnTerminal({"synth", fifo, "--channels", "1", "--rate", "125", "--seconds", "2000"},
                         80, " left  long.dat", drain);
  close(reader);
  EXPECT_EQ(drained, 1002048u);
  EXPECT_TRUE(Shows(written, "#] 1.0/1.0 MiB written")) << written;  // a full bar
  EXPECT_TRUE(Shows(written, " left  long.dat")) << written;         // a redraw before the end
  const std::string stored =
      RunVarloOnTerminal({"synth", dir.File("stored.dat"), "--seconds", "100"});
  EXPECT_TRUE(Shows(stored, "#] 1.5/1.5 MiB written")) << stored;  // 2048 + 100000 * 4 * 4 bytes

  const std::string failed = RunVarloOnTerminal({"synth", "/dev/full", "--seconds", "100"}, 30);
  EXPECT_TRUE(Shows(failed, "MiB, failed")) << failed;
  EXPECT_TRUE(Shows(failed, "varlo: /dev/full: cannot write the file:")) << failed;
  for (const std::string& piece : TerminalPieces(failed)) {
    if (piece.rfind("varlo: ", 0) != 0) {
      EXPECT_LT(piece.size(), 30u) << piece;
    }
  }

  const std::string to_terminal = RunVarloOnTerminal({"synth", "/dev/stderr", "--seconds", "0"});
  EXPECT_TRUE(Shows(to_terminal, "synthetic, seed 1")) << to_terminal;  // the header's text
  EXPECT_FALSE(Shows(to_terminal, "MiB")) << to_terminal;
}

// Interrupted, synth leaves nothing: neither its temporary nor a short file under OUT. The
// recording is far longer than a run before the signal can write.
TEST(VarloSynth, AnInterruptedRunLeavesNoFile) {
  TempDir dir;
  RunningVarlo run({"synth", dir.File("long.dat"), "--channels", "16", "--seconds", "10000000"});
  ASSERT_TRUE(WaitForTemporary(dir.path(), "long.dat."));
  run.Signal(SIGINT);
  const int status = run.Wait();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace varlo::testing
