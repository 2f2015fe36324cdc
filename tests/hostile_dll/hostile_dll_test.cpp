// The hostile files through ZPK.In.VarLo.dll itself: the library is loaded with LoadLibrary
// and driven through its exports exactly as a host drives it, with cdecl services that log
// every call. Every slot the plug-in must never call logs too, so "nothing else happens"
// covers the whole service table. VARLO_PLUGIN_DLL names the library (a Unix path under wine
// is reached through drive Z:).
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "bytes/le_bytes.hpp"
#include "hostile_dll/hostile_cases.hpp"
#include "plugin/plugin_abi.hpp"

namespace varlo::testing::hostile {
namespace {

using InitEntry = std::int32_t(__stdcall*)(std::int32_t version, void* const* entries,
                                           std::int32_t count);
using ImportEntry = std::int32_t(__stdcall*)(const std::uint8_t* request);
using Service = void*;

HostRecorder* g_recorder = nullptr;

std::int32_t __cdecl BeginBatch() {
  g_recorder->BeginBatch();
  return 0;
}
std::int32_t __cdecl CreateRecord(std::uint8_t* header, char* name) {
  return g_recorder->CreateRecord(header, name);
}
std::int32_t __cdecl WriteSamples(float* block, std::int32_t channels, std::int32_t frames) {
  return g_recorder->WriteSamples(block, channels, frames);
}
std::int32_t __cdecl EndBatch() {
  g_recorder->EndBatch();
  return 0;
}
std::int32_t __cdecl BatchResult() {
  return g_recorder->BatchResult();
}
template <int kSlot>
std::int32_t __cdecl NeverCalled() {
  g_recorder->Unexpected("slot " + std::to_string(kSlot));
  return 0;
}
std::int32_t __cdecl Progress(std::int32_t index, const char* text, void* user_data) {
  if (user_data != &g_recorder) g_recorder->Unexpected("Progress with foreign user data");
  return g_recorder->Progress(index, text);
}

template <int... kSlots>
std::array<Service, sizeof...(kSlots)> ServiceTable(std::integer_sequence<int, kSlots...>) {
  std::array<Service, sizeof...(kSlots)> table = {
      reinterpret_cast<Service>(&NeverCalled<kSlots + 1>)...};
  table[0] = reinterpret_cast<Service>(&BeginBatch);
  table[1] = reinterpret_cast<Service>(&CreateRecord);
  table[2] = reinterpret_cast<Service>(&WriteSamples);
  table[6] = reinterpret_cast<Service>(&EndBatch);
  table[8] = reinterpret_cast<Service>(&BatchResult);
  return table;
}

std::string WindowsPath(std::string path) {
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::uint32_t Word(const void* address) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

class HostileFilesThroughTheDll : public ::testing::TestWithParam<HostileCase> {
 protected:
  static void SetUpTestSuite() {
    const char* path = std::getenv("VARLO_PLUGIN_DLL");
    ASSERT_NE(path, nullptr) << "VARLO_PLUGIN_DLL names the plug-in library";
    library_ = ::LoadLibraryA(WindowsPath(path).c_str());
    ASSERT_NE(library_, nullptr) << "cannot load " << path;
    init_ = reinterpret_cast<InitEntry>(
        reinterpret_cast<void*>(::GetProcAddress(library_, "ZPK_Init")));
    import_ = reinterpret_cast<ImportEntry>(
        reinterpret_cast<void*>(::GetProcAddress(library_, "ZPK_Import")));
    ASSERT_NE(init_, nullptr);
    ASSERT_NE(import_, nullptr);
    const auto table = ServiceTable(std::make_integer_sequence<int, 19>{});
    ASSERT_EQ(init_(1, table.data(), static_cast<std::int32_t>(table.size())), 0);
  }
  static void TearDownTestSuite() {
    if (library_ != nullptr) ::FreeLibrary(library_);
    library_ = nullptr;
  }

  static HMODULE library_;
  static InitEntry init_;
  static ImportEntry import_;
};

HMODULE HostileFilesThroughTheDll::library_ = nullptr;
InitEntry HostileFilesThroughTheDll::init_ = nullptr;
ImportEntry HostileFilesThroughTheDll::import_ = nullptr;

TEST_P(HostileFilesThroughTheDll, TheHostSeesExactlyWhatTheRowSays) {
  ASSERT_NE(import_, nullptr);
  const HostileCase& row = GetParam();
  if (const auto why = SkipReason(row.where)) GTEST_SKIP() << *why;
  const TempDir dir;
  const Prepared prepared = row.prepare(dir);

  Observed seen;
  HostRecorder recorder(prepared, seen);
  g_recorder = &recorder;
  const std::array<const char*, 1> names = {prepared.name.c_str()};
  namespace at = plugin::abi::import_request;
  std::array<std::uint8_t, at::kMinRecordSize> request{};
  store_u32_le(&request[at::kDirectory], Word(prepared.directory.c_str()));
  store_u32_le(&request[at::kFileCount], 1);
  store_u32_le(&request[at::kFileNames], Word(names.data()));
  store_u32_le(&request[at::kCallback], Word(reinterpret_cast<void*>(&Progress)));
  store_u32_le(&request[at::kUserData], Word(&g_recorder));
  store_u32_le(&request[at::kResultOut], Word(&seen.result_out));
  seen.answer = import_(request.data());
  g_recorder = nullptr;

  ExpectSeen(prepared, seen);
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileFilesThroughTheDll, ::testing::ValuesIn(HostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase>& row) {
                           return CaseName(row.param);
                         });

}  // namespace
}  // namespace varlo::testing::hostile
