// `varlo synth`: valid files the conversion accepts, the requested layout, content that
// looks like a recording, and the same bytes for the same seed.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "age/age_header.hpp"
#include "age/translate.hpp"
#include "convert/age_file_converter.hpp"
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
// when it wrote one sample after another. Each file spans several of the blocks that the
// generator's threads share out (16384 frames): one ends a frame past a block, and in the
// 2-channel one at 125 Hz a level step falls on a block's first frame, twice.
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
    const std::string out = dir.File("r" + std::to_string(&r - recorded.data()) + ".dat");
    std::vector<std::string> arguments = {"synth", out, "--force"};
    arguments.insert(arguments.end(), r.options.begin(), r.options.end());
    SCOPED_TRACE(::testing::PrintToString(arguments));
    ASSERT_EQ(RunVarlo(arguments).exit_code, 0);
    const std::string bytes = ReadWholeFile(out);
    EXPECT_EQ(bytes.size(), r.size);
    EXPECT_EQ(Fingerprint(bytes), r.fingerprint);
  }
}

// Interrupted, synth leaves nothing: neither its temporary nor a short file under OUT.
TEST(VarloSynth, AnInterruptedRunLeavesNoFile) {
  TempDir dir;
  const std::string out = dir.File("long.dat");
  std::string program = VARLO_BINARY;
  std::vector<std::string> arguments = {program, "synth",     out,    "--channels",
                                        "16",    "--seconds", "20000"};
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);  // a test run in the background has it ignored
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), nullptr), 0);
  posix_spawnattr_destroy(&attributes);

  const auto temporary_written = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::error_code error;
      if (entry.path().filename().string().rfind(".long.dat.", 0) == 0 &&
          std::filesystem::file_size(entry.path(), error) > 0)
        return true;
    }
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!temporary_written() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  kill(pid, SIGINT);
  int status = 0;
  // A run the signal failed to end must not go on filling the disk.
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; ++waited) {
    if (waited == 5000) kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace varlo::testing
