// The library's outward face as a host finds and calls it: both names and the ordinals of
// each entry point, the PluginInfo record, Probe, Shutdown, and the stdcall convention.
#include <cstring>
#include <string>
#include <vector>

#include "bytes/le_bytes.hpp"
#include "dll_fixture.hpp"
#include "host_harness/call_thunk.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

struct EntryPointName {
  const char* plain;
  const char* decorated;
  std::uint16_t ordinal;  // the plain name's; the decorated name has the next one
};

constexpr EntryPointName kEntryPoints[] = {
    {"ZPK_GetInfo", "_ZPK_GetInfo@4", 1},   {"ZPK_Import", "_ZPK_Import@4", 3},
    {"ZPK_Init", "_ZPK_Init@12", 5},        {"ZPK_Probe", "_ZPK_Probe@20", 7},
    {"ZPK_Shutdown", "_ZPK_Shutdown@0", 9},
};

TEST_F(PluginDllTest, EveryEntryPointIsFoundByBothNamesAndBothOrdinalsAtOneAddress) {
  for (const EntryPointName& entry : kEntryPoints) {
    SCOPED_TRACE(entry.plain);
    const void* plain = dll().ByName(entry.plain);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(dll().ByName(entry.decorated), plain);
    EXPECT_EQ(dll().ByOrdinal(entry.ordinal), plain);
    EXPECT_EQ(dll().ByOrdinal(static_cast<std::uint16_t>(entry.ordinal + 1)), plain);
  }
  EXPECT_EQ(dll().ByOrdinal(11), nullptr);
  // The compiler's own symbol name is not part of the export table.
  EXPECT_EQ(dll().ByName("ZPK_GetInfo@4"), nullptr);
}

using InfoBytes = std::array<std::uint8_t, harness::kInfoSize + 8>;

// The record as the export of that name writes it into a buffer that held 0xEE.
InfoBytes FilledInfo(PluginLibrary& dll, const char* name = "ZPK_GetInfo") {
  InfoBytes bytes;
  bytes.fill(0xEE);
  const std::uint32_t words[] = {AddressWord(bytes.data())};
  EXPECT_EQ(dll.CallAt(dll.ByName(name), harness::Export::kGetInfo, words), 0);
  return bytes;
}

const char* TextAt(const InfoBytes& bytes, std::size_t offset) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(load_u32_le(&bytes[offset])));
}

bool LiesInModule(const void* address, void* module) {
  HMODULE owner = nullptr;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  return ::GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &owner) &&
         owner == static_cast<HMODULE>(module);
}

TEST_F(PluginDllTest, GetInfoWritesTheEightWordsAndNothingBeyond) {
  const InfoBytes bytes = FilledInfo(dll());
  EXPECT_EQ(load_u32_le(&bytes[harness::kInfoSizeField]), 32u);
  EXPECT_EQ(load_u32_le(&bytes[harness::kInfoVersion]), 1u);
  EXPECT_EQ(load_u32_le(&bytes[harness::kInfoWord24]), 96u);
  EXPECT_EQ(load_u32_le(&bytes[harness::kInfoWord28]), 0u);
  for (std::size_t i = harness::kInfoSize; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xEE) << i;

  const struct {
    std::size_t offset;
    std::string text;
  } texts[] = {
      // Spelled out, not taken from the plug-in's identity header: the test states what
      // the host must see, so that a change of that header cannot pass unnoticed.
      {harness::kInfoPluginName, "VarLo"},
      {harness::kInfoFormatName, "VarLo"},
      {harness::kInfoFileFilter, "VraLo AGE file(*.dat)|*.dat;*.age|"},
      {harness::kInfoTypeKey, "tx/VarLo"},
  };
  for (const auto& expected : texts) {
    SCOPED_TRACE(expected.text);
    const char* text = TextAt(bytes, expected.offset);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), expected.text);
    // The library's own static storage, not a buffer that could be reused or freed.
    EXPECT_TRUE(LiesInModule(text, dll().module()));
  }
  EXPECT_NE(TextAt(bytes, harness::kInfoPluginName), TextAt(bytes, harness::kInfoFormatName));
}

TEST_F(PluginDllTest, GetInfoGivesTheSameRecordOnEveryCallBeforeAndAfterInit) {
  const InfoBytes before_init = FilledInfo(dll());
  EXPECT_EQ(FilledInfo(dll()), before_init);
  const HostArray services = ServiceArray(ServiceSet::kA);
  ASSERT_EQ(Bind(services), 0);
  EXPECT_EQ(FilledInfo(dll()), before_init);
  EXPECT_EQ(FilledInfo(dll(), "_ZPK_GetInfo@4"), before_init);
  EXPECT_EQ(dll().GetInfo(nullptr), 0);
  EXPECT_TRUE(Services().calls.empty());
}

TEST_F(PluginDllTest, ProbeAnswersZeroWithoutTouchingItsArguments) {
  EXPECT_EQ(dll().Probe(0, 0, 0, 0, 0), 0);
  // Addresses that fault when read: Probe must not look at them.
  const auto* unreadable = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x10));
  const auto* kernel = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0xFFFFFFF0u));
  EXPECT_EQ(dll().Probe(AddressWord(unreadable), AddressWord(kernel), -1, AddressWord(unreadable),
                        AddressWord(kernel)),
            0);
}

TEST_F(PluginDllTest, ShutdownBeforeAnyBatchAndTwiceLeavesThePlugInUsable) {
  dll().Shutdown();
  dll().Shutdown();
  const HostArray services = ServiceArray(ServiceSet::kA);
  ASSERT_EQ(Bind(services), 0);

  TempDir dir;
  const char* names[] = {"absent.dat"};
  int cookie = 0;
  RequestFields request{.directory = dir.path().c_str(),
                        .file_count = 1,
                        .file_names = names,
                        .callback = RecordProgress,
                        .user_data = &cookie};
  EXPECT_EQ(Import(request), 0);
  dll().Shutdown();
  dll().Shutdown();
  // The services stay bound and a new request's callback is used as usual.
  EXPECT_EQ(Import(request), 0);
  request.callback = nullptr;
  EXPECT_EQ(Import(request), 0);

  const std::vector<std::string> batch = {"A BeginBatch", "progress 1", "A EndBatch"};
  std::vector<std::string> expected = batch;
  expected.insert(expected.end(), batch.begin(), batch.end());
  expected.insert(expected.end(), {"A BeginBatch", "A EndBatch"});
  EXPECT_EQ(Services().calls, expected);
  ASSERT_EQ(Services().progress.size(), 2u);
  for (const ProgressCall& call : Services().progress) {
    EXPECT_EQ(call.index, 1);
    EXPECT_EQ(call.text, "");  // a file that cannot be opened has no record name
    EXPECT_EQ(call.user_data, &cookie);
  }
}

// Measures the measuring: a cdecl callee leaves its arguments, a stdcall one removes them.
std::int32_t __attribute__((cdecl)) AddCdecl(std::int32_t a, std::int32_t b, std::int32_t c) {
  return a + b + c;
}
std::int32_t ZPK_HOST_STDCALL AddStdcall(std::int32_t a, std::int32_t b, std::int32_t c) {
  return a + b + c;
}

TEST(StackProbe, TellsCdeclFromStdcall) {
  const std::uint32_t arguments[] = {1, 2, 3};
  harness::CallState cdecl_call;
  EXPECT_EQ(harness::CallWatched(reinterpret_cast<const void*>(&AddCdecl), arguments, cdecl_call),
            6);
  EXPECT_EQ(cdecl_call.esp_shift, -12);
  harness::CallState stdcall_call;
  EXPECT_EQ(
      harness::CallWatched(reinterpret_cast<const void*>(&AddStdcall), arguments, stdcall_call), 6);
  EXPECT_EQ(stdcall_call.esp_shift, 0);
}

TEST_F(PluginDllTest, EveryEntryPointRemovesExactlyItsArgumentsWhateverTheStackAlignment) {
  const HostArray services = ServiceArray(ServiceSet::kA);
  std::array<std::uint8_t, harness::kInfoSize> info_bytes{};
  std::int32_t result = 0;
  const RequestBytes request = MakeRequest({.result_out = &result});
  const void* unreadable = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x10));

  const struct {
    const char* name;
    std::vector<std::uint32_t> arguments;
  } calls[] = {
      {"ZPK_Init", {1, AddressWord(services.data()), 19}},
      {"ZPK_GetInfo", {AddressWord(info_bytes.data())}},
      {"ZPK_Import", {AddressWord(request.data())}},
      {"ZPK_Probe", {AddressWord(unreadable), 0, 7, AddressWord(unreadable), 0}},
      {"ZPK_Shutdown", {}},
  };
  for (const std::uint32_t stack_offset : {0u, 4u, 8u, 12u}) {
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(call.name) + " at offset " + std::to_string(stack_offset));
      harness::CallState outcome;
      const std::int32_t answer =
          harness::CallWatched(dll().ByName(call.name), call.arguments, outcome, stack_offset);
      EXPECT_EQ(outcome.esp_shift, 0);
      if (std::string(call.name) != "ZPK_Shutdown") {
        EXPECT_EQ(answer, 0);
      }
    }
  }
  EXPECT_EQ(result, BatchResultOf(ServiceSet::kA));
  EXPECT_EQ(Services().calls.size(), 4u * 3u);  // BeginBatch, EndBatch, BatchResult per Import
}

}  // namespace
}  // namespace varlo::testing
