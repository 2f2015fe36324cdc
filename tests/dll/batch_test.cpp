// A real batch on disk through the DLL: the RecordHeaders and samples the host's services
// receive must be exactly what the portable conversion makes of the same files.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "convert/age_file_converter.hpp"
#include "dll_fixture.hpp"
#include "host_harness/call_thunk.hpp"
#include "support/age_fixture.hpp"
#include "support/recording_host.hpp"

namespace varlo::testing {
namespace {

// Comparing bit patterns tells -0 from +0 and lets a NaN equal itself, neither of which float
// comparison does.
std::vector<std::uint32_t> Bits(const std::vector<float>& samples) {
  std::vector<std::uint32_t> bits;
  for (const float sample : samples) bits.push_back(std::bit_cast<std::uint32_t>(sample));
  return bits;
}

// Writes two files, runs the portable converter over them into reference_, and binds the loaded
// DLL to the fake host's services. The tests then import the same files through the DLL and
// compare what the services recorded with reference_.
class BatchTest : public PluginDllTest {
 protected:
  void SetUp() override {
    PluginDllTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function; without this check the
    // code below would go on to use a DLL that may not be loaded.
    if (HasFatalFailure()) return;

    age::HeaderSpec integer_spec;
    integer_spec.channel_count = 3;
    integer_spec.interval_code = 2;
    integer_spec.year = 2021;
    integer_spec.free_text = "integer file";
    // Each channel gets its own gain code and scales, and its positive scale differs from its
    // negative one, so that mixed-up channels or signs can show in the comparison.
    for (std::size_t c = 0; c < 3; ++c) {
      integer_spec.channels[c].gain_code = static_cast<std::uint8_t>(c + 3);
      integer_spec.channels[c].pos_scale = 0.5f + static_cast<float>(c);
      integer_spec.channels[c].neg_scale = 0.25f + static_cast<float>(c);
    }
    // 2500 frames: a full piece of 2000 and a tail of 500.
    paths_.push_back(dir_.Write("first.dat", AgeImage(integer_spec, PatternWords(3, 2500, 1))));

    // Differs from the first file in sample format, channel count and length; its 10 frames make a
    // single short piece.
    age::HeaderSpec float_spec;
    float_spec.channel_count = 2;
    float_spec.sample_format = age::kFloatSampleFormat;
    float_spec.free_text = "float file";
    paths_.push_back(dir_.Write("second.age", AgeImage(float_spec, PatternWords(2, 10, 2))));

    // The records land in reference_ in the order of paths_, which has to match names_, since the
    // records are compared by index.
    for (const std::string& path : paths_) {
      convert::AgeFileConverter converter;
      converter.ConvertAgeFile(path, reference_);
    }
    ASSERT_EQ(reference_.records.size(), 2u);

    // The directory without its separator: the plug-in adds the backslash.
    directory_ = dir_.path().substr(0, dir_.path().size() - 1);
    ASSERT_EQ(Bind(ServiceArray(ServiceSet::kA)), 0);
    Services().record_names = {"first record", "second record   "};
  }

  // The request points into the fixture's own members, so it stays valid for the whole test, and
  // the batch result arrives in result_.
  RequestFields TwoFiles() {
    return {.directory = directory_.c_str(),
            .file_count = 2,
            .file_names = names_,
            .callback = RecordProgress,
            .user_data = &cookie_,
            .result_out = &result_};
  }

  void ExpectRecordsAsConverted(std::size_t count) {
    // Fatal, so that a missing record ends the helper before the loop indexes past the recorded
    // ones. The count may be smaller than the reference's: a batch that stopped early is compared
    // with the first records only.
    ASSERT_EQ(Services().records.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(paths_[i]);
      const RecordedRecord& got = Services().records[i];
      const RecordedRecord& want = reference_.records[i];
      EXPECT_EQ(got.header, want.header);
      EXPECT_EQ(got.channels, want.channels);
      EXPECT_EQ(got.frame_counts, want.frame_counts);
      EXPECT_EQ(Bits(got.samples), Bits(want.samples));
    }
  }

  TempDir dir_;
  std::vector<std::string> paths_;
  std::string directory_;
  const char* names_[2] = {"first.dat", "second.age"};
  RecordingHost reference_;
  int cookie_ = 0;
  std::int32_t result_ = -7;
};

TEST_F(BatchTest, TwoFilesReachTheHostAsThePortableConversionMakesThem) {
  // Confirms that the reference itself cuts 2500 frames into 2000 and 500, which the list of calls
  // below takes for granted.
  ASSERT_EQ(reference_.records[0].frame_counts, (std::vector<std::int32_t>{2000, 500}));
  const std::vector<std::string> expected_calls = {
      "A BeginBatch", "A CreateRecord", "A WriteSamples 2000", "A WriteSamples 500",
      "progress 1",   "A CreateRecord", "A WriteSamples 10",   "progress 2",
      "A EndBatch",   "A BatchResult"};

  // Called directly, then with the stack at every alignment a host may leave it.
  for (const std::uint32_t stack_offset : {0xFFu, 0u, 4u, 8u, 12u}) {
    SCOPED_TRACE("stack offset " + std::to_string(stack_offset));
    // Each round must start with an empty log, or calls and records of earlier rounds would add to
    // those expected here.
    ResetServices();
    Services().record_names = {"first record", "second record   "};
    // Put back each round; otherwise the result of the round before would satisfy the check at the
    // end.
    result_ = -7;
    const RequestBytes request = MakeRequest(TwoFiles());
    const harness::RequestSnapshot lent(request.data());
    std::int32_t answer = 0;
    // 0xFF is not an offset but marks the round that calls through the library object. The other
    // rounds call the export by name through CallWatched.
    if (stack_offset == 0xFFu) {
      answer = dll().Import(request.data());
    } else {
      const std::uint32_t arguments[] = {AddressWord(request.data())};
      harness::CallState call;
      answer = harness::CallWatched(dll().ByName("ZPK_Import"), arguments, call, stack_offset);
      // A shift of 0 means the callee removed its one argument from the stack, as stdcall
      // requires.
      EXPECT_EQ(call.esp_shift, 0);
    }
    ExpectRequestUnchanged(lent);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Services().calls, expected_calls);
    ExpectRecordsAsConverted(2);

    ASSERT_EQ(Services().progress.size(), 2u);
    EXPECT_EQ(Services().progress[0].index, 1);
    EXPECT_EQ(Services().progress[0].text, "first record");
    EXPECT_EQ(Services().progress[1].index, 2);
    // The host gave this name with three trailing blanks; the progress text must come without
    // them.
    EXPECT_EQ(Services().progress[1].text, "second record");
    for (const ProgressCall& call : Services().progress) EXPECT_EQ(call.user_data, &cookie_);
    EXPECT_EQ(result_, BatchResultOf(ServiceSet::kA));
  }
}

TEST_F(BatchTest, ARefusedBlockFailsTheBatchAfterReportingItsFile) {
  Services().write_answer = 3;
  EXPECT_EQ(Import(TwoFiles()), 1);
  // After a refused write the file's remaining 500 frames are still sent and its progress is
  // reported. The second file is never begun, yet the batch is ended and its result delivered.
  const std::vector<std::string> expected_calls = {
      "A BeginBatch", "A CreateRecord", "A WriteSamples 2000", "A WriteSamples 500",
      "progress 1",   "A EndBatch",     "A BatchResult"};
  EXPECT_EQ(Services().calls, expected_calls);
  ExpectRecordsAsConverted(1);
  EXPECT_EQ(result_, BatchResultOf(ServiceSet::kA));

  // The failure belongs to that batch only.
  ResetServices();
  // Returns 0 only if the refusal left nothing behind in the plug-in, which has not been reloaded
  // or bound again.
  EXPECT_EQ(Import(TwoFiles()), 0);
  ExpectRecordsAsConverted(2);
}

TEST_F(BatchTest, TrailingBlanksInTheHostsTextsReachTheFilesAndStayInTheTexts) {
  // The plug-in reads past the blanks; the host's texts, in the host's writable memory,
  // stay as the host wrote them, which the helper checks after the batch.
  std::string directory = directory_ + "\\   ";
  // These strings must outlive the import, because names and fields hold only pointers into them.
  // The directory here ends in a backslash and blanks, while the fixture's has neither.
  std::string first = "first.dat  ", second = "second.age ";
  const char* names[2] = {first.c_str(), second.c_str()};
  RequestFields fields = TwoFiles();
  fields.directory = directory.c_str();
  fields.file_names = names;
  EXPECT_EQ(Import(fields), 0);
  ExpectRecordsAsConverted(2);
}

}  // namespace
}  // namespace varlo::testing
