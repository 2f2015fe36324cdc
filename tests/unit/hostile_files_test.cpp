// The hostile files through the portable batch: a one-file batch per row, with a host that
// logs every call. The same rows run through the real DLL in tests/hostile_dll.
#include <gtest/gtest.h>

#include <memory>

#include "batch/batch.hpp"
#include "hostile_dll/hostile_cases.hpp"

namespace varlo::testing::hostile {
namespace {

// Adapts the recorder to the host interface the importer calls, passing each call and its answer
// straight through. It holds a reference, so the recorder must outlive it.
class LoggingHost final : public plugin::BatchHost {
 public:
  explicit LoggingHost(HostRecorder& recorder) : recorder_(recorder) {}
  void BeginBatch() override { recorder_.BeginBatch(); }
  void EndBatch() override { recorder_.EndBatch(); }
  std::int32_t BatchResult() override { return recorder_.BatchResult(); }
  std::int32_t CreateRecord(std::uint8_t* header, char* name) override {
    return recorder_.CreateRecord(header, name);
  }
  std::int32_t WriteSamples(float* block, std::int32_t channels, std::int32_t frames) override {
    return recorder_.WriteSamples(block, channels, frames);
  }

 private:
  HostRecorder& recorder_;
};

// The callback is a plain function without state, so the recorder travels through user_data. The
// cast is valid only because the test stores a HostRecorder pointer there.
std::int32_t Progress(std::int32_t index, const char* text, void* user_data) {
  return static_cast<HostRecorder*>(user_data)->Progress(index, text);
}

class HostileFiles : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileFiles, TheHostSeesExactlyWhatTheRowSays) {
  const HostileCase& row = GetParam();
  // The skip comes before prepare, so a row that does not apply here sets nothing up.
  if (const auto why = SkipReason(row.where)) GTEST_SKIP() << *why;
  // Declared before the prepared case and the importer, so it is destroyed after both.
  const TempDir dir;
  const Prepared prepared = row.prepare(dir);

  Observed seen;
  HostRecorder recorder(prepared, seen);
  LoggingHost host(recorder);
  const char* const names[] = {prepared.name.c_str()};
  plugin::BatchRequest request;
  // The request takes raw pointers into prepared and names, so both must stay alive and unchanged
  // until Import returns.
  request.directory = prepared.directory.c_str();
  request.file_count = 1;
  request.file_names = names;
  request.callback = Progress;
  request.user_data = &recorder;
  request.result_out = &seen.result_out;
  const auto importer = std::make_unique<plugin::BatchImporter>();
  // The return value and the value written through result_out are kept apart in seen, next to what
  // the recorder logs.
  seen.answer = importer->Import(request, host);

  ExpectSeen(prepared, seen);
}

// Each row becomes a test of its own; googletest needs the generated names to be unique.
INSTANTIATE_TEST_SUITE_P(Rows, HostileFiles, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& row) {
                           return CaseName(row.param);
                         });

}  // namespace
}  // namespace varlo::testing::hostile
