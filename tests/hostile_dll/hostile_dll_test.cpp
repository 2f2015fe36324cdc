// The hostile files through ZPK.In.VarLo.dll itself: the library is loaded and driven
// through its exports by the shared host harness, exactly as zpkhost drives it, with cdecl
// services that log every call. Every slot the plug-in must never call logs too, so "nothing else
// happens" covers the whole service table. VARLO_PLUGIN_DLL names the library (a Unix path under
// wine is reached through drive Z:).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host_harness/import_request.hpp"
#include "host_harness/plugin_library.hpp"
#include "host_harness/service_table.hpp"
#include "hostile_dll/hostile_cases.hpp"

namespace varlo::testing::hostile {
namespace {

HostRecorder* g_recorder = nullptr;

// The harness's service table, table 0, answered by the row's recorder.
class RecorderServices final : public harness::ServiceHost {
 public:
  void BeginBatch(int) override { g_recorder->BeginBatch(); }
  std::int32_t CreateRecord(int, std::uint8_t* header, char* name) override {
    return g_recorder->CreateRecord(header, name);
  }
  std::int32_t WriteSamples(int, const float* block, std::int32_t channels,
                            std::int32_t frames) override {
    return g_recorder->WriteSamples(block, channels, frames);
  }
  void EndBatch(int) override { g_recorder->EndBatch(); }
  std::int32_t BatchResult(int) override { return g_recorder->BatchResult(); }
  void UnexpectedCall(int, std::int32_t slot) override {
    g_recorder->Unexpected("slot " + std::to_string(slot));
  }
};

std::int32_t ZPK_HOST_CDECL Progress(std::int32_t index, const char* text, void* user_data) {
  if (user_data != &g_recorder) g_recorder->Unexpected("Progress with foreign user data");
  return g_recorder->Progress(index, text);
}

class HostileFilesThroughTheDll : public ::testing::TestWithParam<HostileCase> {
 protected:
  static void SetUpTestSuite() {
    const char* path = std::getenv("VARLO_PLUGIN_DLL");
    ASSERT_NE(path, nullptr) << "VARLO_PLUGIN_DLL names the plug-in library";
    library_ = std::make_unique<harness::PluginLibrary>();
    std::string error;
    ASSERT_TRUE(library_->Load(harness::WinePath(path), error)) << error;
    const harness::ServiceArray table = harness::ServiceTable(0);
    ASSERT_EQ(library_->Init(harness::kServiceVersion, table.data(), harness::kServiceSlots), 0);
  }
  static void TearDownTestSuite() { library_.reset(); }

  static std::unique_ptr<harness::PluginLibrary> library_;
};

std::unique_ptr<harness::PluginLibrary> HostileFilesThroughTheDll::library_;

TEST_P(HostileFilesThroughTheDll, TheHostSeesExactlyWhatTheRowSays) {
  ASSERT_TRUE(library_ != nullptr && library_->loaded());
  const HostileCase& row = GetParam();
  if (const auto why = SkipReason(row.where)) GTEST_SKIP() << *why;
  const TempDir dir;
  const Prepared prepared = row.prepare(dir);

  Observed seen;
  HostRecorder recorder(prepared, seen);
  g_recorder = &recorder;
  RecorderServices services;
  harness::SetActiveServiceHost(&services);
  const std::array<const char*, 1> names = {prepared.name.c_str()};
  harness::ImportRequestImage request;
  request.set_directory(prepared.directory.c_str());
  request.set_files(names.data(), 1);
  request.set_callback(&Progress, &g_recorder);
  request.set_result_out(&seen.result_out);
  seen.answer = library_->Import(request.data());
  harness::SetActiveServiceHost(nullptr);
  g_recorder = nullptr;

  ExpectSeen(prepared, seen);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileFilesThroughTheDll, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& row) {
                           return CaseName(row.param);
                         });

}  // namespace
}  // namespace varlo::testing::hostile
