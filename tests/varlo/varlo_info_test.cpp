// `varlo info` on a header whose every shown field is known.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_program.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

// Each value is picked so that a plausible misreading changes what is printed: 65535 would show as
// -1 if read as a signed 16-bit number, and gain codes 3 and 7 give gains of 8 and 0. The tests
// below spell out the results as literals, so a change here needs both of them changed.
age::HeaderSpec KnownSpec() {
  age::HeaderSpec spec;
  spec.year = 41;  // 2041: past the record's 32-bit start time
  spec.month = 2;
  spec.day = 28;
  spec.hour = 23;
  spec.minute = 59;
  spec.second = 75;  // carries into the next minute, and here into March
  spec.interval_code = -2;
  spec.channel_count = 2;
  spec.id_number = 65535;
  // The text holds a Latin-1 é and a control character, which the two outputs treat differently:
  // the listing escapes the control character as \x01, JSON hands it back as itself.
  spec.free_text = "caf\xE9 \x01line";
  spec.channels[0] = {3, 101, 0, 0.5f, 0.25f};
  spec.channels[1] = {7, 102, 0, 1e-6f, -2.0f};
  return spec;
}

class VarloInfo : public ::testing::Test {
 protected:
  // A frame is 2 channels of 4 bytes, so 7 trailing bytes are one short of another frame and the
  // count stays 1000.
  void SetUp() override {
    // 1000 frames of 2 channels and 7 trailing bytes.
    path_ = dir_.Write("known.dat", AgeImage(KnownSpec(), PatternWords(2, 1000), 7));
  }
  TempDir dir_;
  std::string path_;
};

TEST_F(VarloInfo, ShowsTheHeaderForAPerson) {
  const ProgramRun run = RunVarlo({"info", path_});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // 23:59:75 on 28 February becomes 00:00:15 on 1 March, and 1000 frames / 7812.5 Hz = 0.128 s.
  EXPECT_EQ(run.out, path_ +
                         "\n"
                         "  start time     2041-03-01T00:00:15Z\n"
                         "  record start   0 = 1970-01-01T00:00:00Z: 0, since the start modulo "
                         "2^32 seconds is negative\n"
                         "  sample rate    7812.5 Hz (interval code -2)\n"
                         "  channels       2\n"
                         "  sample format  int24 (format byte 0x00)\n"
                         "  identifier     65535\n"
                         "  free text      café \\x01line\n"
                         "  file size      10055 bytes\n"
                         "  frames         1000 (7 trailing bytes ignored)\n"
                         "  duration       0.128 s\n"
                         "  channel  gain code  gain  identifier  pos scale     neg scale\n"
                         "        1          3     8         101  0.5           0.25\n"
                         "        2          7     0         102  1e-06         -2\n");
}

// The missing second file makes the exit code 1, yet both files get an entry, in argument order.
TEST_F(VarloInfo, GivesTheSameAsJson) {
  const ProgramRun run = RunVarlo({"info", "--json", path_, dir_.File("missing.dat")});
  EXPECT_EQ(run.exit_code, 1);
  const nlohmann::json all = nlohmann::json::parse(run.out);
  // Stops here on a wrong count, since indexing a const array past its end is undefined.
  ASSERT_EQ(all.size(), 2u);
  const nlohmann::json& known = all[0];
  EXPECT_EQ(known["file"], path_);
  EXPECT_EQ(known["accepted"], true);
  EXPECT_TRUE(known["reason"].is_null());
  EXPECT_EQ(known["start_time"], "2041-03-01T00:00:15Z");
  EXPECT_EQ(known["record_start_time"], 0);
  EXPECT_EQ(known["sample_rate"], 7812.5);
  EXPECT_EQ(known["interval_code"], -2);
  EXPECT_EQ(known["channel_count"], 2);
  EXPECT_EQ(known["sample_format"], "int24");
  EXPECT_EQ(known["identifier"], 65535);
  EXPECT_EQ(known["free_text"], "caf\xC3\xA9 \x01line");
  EXPECT_EQ(known["frames"], 1000);
  EXPECT_EQ(known["trailing_bytes"], 7);
  EXPECT_EQ(known["duration_seconds"], 0.128);
  ASSERT_EQ(known["channels"].size(), 2u);
  EXPECT_EQ(known["channels"][0],
            nlohmann::json::parse(R"({"channel": 1, "gain_code": 3, "gain": 8, "identifier": 101,
                                      "pos_scale": 0.5, "neg_scale": 0.25})"));
  // This holds only if the float is written in its short decimal form: 1e-6f widened to double is
  // not equal to 1e-6.
  EXPECT_EQ(known["channels"][1]["pos_scale"], 1e-6);

  const nlohmann::json& missing = all[1];
  EXPECT_EQ(missing["accepted"], false);
  EXPECT_EQ(missing["reason"], "cannot open the file for reading: No such file or directory");
  EXPECT_FALSE(missing.contains("channels"));
}

}  // namespace
}  // namespace varlo::testing
