// The library's outward face as a host finds and calls it: both names and the ordinals of
// each entry point, the PluginInfo record, Probe, Shutdown, and the stdcall convention.
#include <cstring>
#include <string>
#include <vector>

#include "bytes/le_bytes.hpp"
#include "dll_fixture.hpp"
#include "plugin/plugin_abi.hpp"
#include "stack_probe.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

namespace info = plugin::abi::plugin_info;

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

using InfoBytes = std::array<std::uint8_t, info::kRecordSize + 8>;

InfoBytes FilledInfo(GetInfoFn get_info) {
  InfoBytes bytes;
  bytes.fill(0xEE);
  EXPECT_EQ(get_info(bytes.data()), 0);
  return bytes;
}

const char* TextAt(const InfoBytes& bytes, std::size_t offset) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(load_u32_le(&bytes[offset])));
}

bool LiesInModule(const void* address, HMODULE module) {
  HMODULE owner = nullptr;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  return ::GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &owner) && owner == module;
}

TEST_F(PluginDllTest, GetInfoWritesTheEightWordsAndNothingBeyond) {
  const InfoBytes bytes = FilledInfo(dll().get_info);
  EXPECT_EQ(load_u32_le(&bytes[info::kSize]), 32u);
  EXPECT_EQ(load_u32_le(&bytes[info::kVersion]), 1u);
  EXPECT_EQ(load_u32_le(&bytes[info::kWord24]), 96u);
  EXPECT_EQ(load_u32_le(&bytes[info::kWord28]), 0u);
  for (std::size_t i = info::kRecordSize; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xEE) << i;

  const struct {
    std::size_t offset;
    std::string text;
  } texts[] = {
      {info::kPluginName, "VarLo"},
      {info::kFormatName, "VarLo"},
      {info::kFileFilter, "VraLo AGE file(*.dat)|*.dat;*.age|"},
      {info::kTypeKey, "tx/VarLo"},
  };
  for (const auto& expected : texts) {
    SCOPED_TRACE(expected.text);
    const char* text = TextAt(bytes, expected.offset);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), expected.text);
    // The library's own static storage, not a buffer that could be reused or freed.
    EXPECT_TRUE(LiesInModule(text, dll().module()));
  }
  EXPECT_NE(TextAt(bytes, info::kPluginName), TextAt(bytes, info::kFormatName));
}

TEST_F(PluginDllTest, GetInfoGivesTheSameRecordOnEveryCallBeforeAndAfterInit) {
  const InfoBytes before_init = FilledInfo(dll().get_info);
  EXPECT_EQ(FilledInfo(dll().get_info), before_init);
  const HostArray services = ServiceArray(ServiceSet::kA);
  ASSERT_EQ(Bind(services), 0);
  EXPECT_EQ(FilledInfo(dll().get_info), before_init);
  EXPECT_EQ(FilledInfo(As<GetInfoFn>(dll().ByName("_ZPK_GetInfo@4"))), before_init);
  EXPECT_EQ(dll().get_info(nullptr), 0);
  EXPECT_TRUE(Services().calls.empty());
}

TEST_F(PluginDllTest, ProbeAnswersZeroWithoutTouchingItsArguments) {
  EXPECT_EQ(dll().probe(nullptr, nullptr, 0, nullptr, nullptr), 0);
  // Addresses that fault when read: Probe must not look at them.
  const auto* unreadable = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x10));
  const auto* kernel = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0xFFFFFFF0u));
  EXPECT_EQ(dll().probe(unreadable, kernel, -1, unreadable, kernel), 0);
}

TEST_F(PluginDllTest, ShutdownBeforeAnyBatchAndTwiceLeavesThePlugInUsable) {
  dll().shutdown();
  dll().shutdown();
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
  dll().shutdown();
  dll().shutdown();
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
std::int32_t VARLO_STDCALL AddStdcall(std::int32_t a, std::int32_t b, std::int32_t c) {
  return a + b + c;
}

TEST(StackProbe, TellsCdeclFromStdcall) {
  const std::uint32_t arguments[] = {1, 2, 3};
  const StackedCall cdecl_call = CallWithStack(reinterpret_cast<const void*>(&AddCdecl), arguments);
  EXPECT_EQ(cdecl_call.result, 6u);
  EXPECT_EQ(cdecl_call.stack_shift, -12);
  const StackedCall stdcall_call =
      CallWithStack(reinterpret_cast<const void*>(&AddStdcall), arguments);
  EXPECT_EQ(stdcall_call.result, 6u);
  EXPECT_EQ(stdcall_call.stack_shift, 0);
}

TEST_F(PluginDllTest, EveryEntryPointRemovesExactlyItsArgumentsWhateverTheStackAlignment) {
  const HostArray services = ServiceArray(ServiceSet::kA);
  std::array<std::uint8_t, info::kRecordSize> info_bytes{};
  std::int32_t result = 0;
  const RequestBytes request = MakeRequest({.result_out = &result});
  const void* unreadable = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0x10));

  const struct {
    const char* name;
    std::vector<std::uint32_t> arguments;
  } calls[] = {
      {"ZPK_Init", {1, Word(services.data()), 19}},
      {"ZPK_GetInfo", {Word(info_bytes.data())}},
      {"ZPK_Import", {Word(request.data())}},
      {"ZPK_Probe", {Word(unreadable), 0, 7, Word(unreadable), 0}},
      {"ZPK_Shutdown", {}},
  };
  for (const std::uint32_t stack_offset : {0u, 4u, 8u, 12u}) {
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(call.name) + " at offset " + std::to_string(stack_offset));
      const StackedCall outcome =
          CallWithStack(dll().ByName(call.name), call.arguments, stack_offset);
      EXPECT_EQ(outcome.stack_shift, 0);
      if (std::string(call.name) != "ZPK_Shutdown") {
        EXPECT_EQ(outcome.result, 0u);
      }
    }
  }
  EXPECT_EQ(result, BatchResultOf(ServiceSet::kA));
  EXPECT_EQ(Services().calls.size(), 4u * 3u);  // BeginBatch, EndBatch, BatchResult per Import
}

}  // namespace
}  // namespace varlo::testing
