// A plug-in built only for the validator's own tests: the five exports over the portable
// core, with one fault switched in by a compile definition, so that each check of
// `zpkhost validate` can be shown to catch the fault it is meant for. Without a fault
// definition it is a well-behaved plug-in that passes every check. The faults of the
// boundary's calls are here; those of what a batch carries are in test_plugin_faults.cpp.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "batch/batch.hpp"
#include "batch/host_table.hpp"
#include "bytes/le_bytes.hpp"
#include "plugin/plugin_identity.hpp"
#include "test_plugin_faults.hpp"

#define TEST_STDCALL __attribute__((stdcall))
#define TEST_CDECL __attribute__((cdecl))

namespace {

using varlo::plugin::HostTable;
using varlo::plugin::ServiceEntry;

using NoArgumentService = std::int32_t(TEST_CDECL*)();
using CreateRecordService = std::int32_t(TEST_CDECL*)(std::uint8_t*, char*);
using WriteSamplesService = std::int32_t(TEST_CDECL*)(float*, std::int32_t, std::int32_t);

namespace identity = varlo::plugin::identity;
constexpr auto kPluginName = identity::StoredCopy(identity::kPluginName);
constexpr auto kFormatName = identity::StoredCopy(identity::kFormatName);
constexpr auto kFileFilter = identity::StoredCopy(identity::kFileFilter);
constexpr auto kTypeKey = identity::StoredCopy(identity::kTypeKey);

HostTable host_table;
varlo::plugin::BatchImporter importer;
#if defined(ZPKTEST_KEEPS_ARRAY)
const std::uint32_t* kept_array = nullptr;
#endif

template <typename Function>
Function SlotAs(std::int32_t slot) {
  return reinterpret_cast<Function>(host_table.slot(slot));
}

class SlotHost final : public varlo::plugin::BatchHost {
 public:
  void BeginBatch() override {
#if defined(ZPKTEST_KEEPS_ARRAY)
    reinterpret_cast<NoArgumentService>(static_cast<std::uintptr_t>(kept_array[0]))();
#else
    SlotAs<NoArgumentService>(varlo::plugin::kBeginBatch)();
#endif
  }
  void EndBatch() override {
    SlotAs<NoArgumentService>(varlo::plugin::kEndBatch)();
  }
  std::int32_t BatchResult() override {
    return SlotAs<NoArgumentService>(varlo::plugin::kBatchResult)();
  }
  std::int32_t CreateRecord(std::uint8_t* header, char* name) override {
    zpktest::OnRecordHeader(header);
    return SlotAs<CreateRecordService>(varlo::plugin::kCreateRecord)(header, name);
  }
  std::int32_t WriteSamples(float* block, std::int32_t channels, std::int32_t frames) override {
#if defined(ZPKTEST_WRONG_SAMPLES)
    // One sample of each non-empty block is off by one unit in the last place.
    if (frames > 0) block[0] = std::nextafter(block[0], 2.0f);
#endif
    zpktest::OnSamples(block, channels, frames);
    return SlotAs<WriteSamplesService>(varlo::plugin::kWriteSamples)(block, channels, frames);
  }
  void FileStarting(std::int32_t, const std::string& path) override {
    zpktest::OnFileStarting(path);
  }
  void FileDone(std::int32_t, const std::string&,
                const varlo::convert::FileResult& result) override {
    zpktest::OnFileDone(result, *this);
  }
};

void PutWord(std::uint8_t* info, std::size_t offset, std::uint32_t value) {
  varlo::store_u32_le(info + offset, value);
}

std::uint32_t Address(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

}  // namespace

// The static C++ runtime's emergency exception pool would stay allocated in the host's
// heap after every unload; nothing else of the runtime can be returned.
namespace __gnu_cxx {
void __freeres();
}

extern "C" {

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
#if !defined(ZPKTEST_LOAD_LEAK)
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
#else
  (void)reason;
  (void)reserved;
#endif
  return TRUE;
}

std::int32_t TEST_STDCALL ZPK_GetInfo(std::uint8_t* info) {
  PutWord(info, 0, 32);
  PutWord(info, 4, 1);
  PutWord(info, 8, Address(kPluginName.data()));
  PutWord(info, 12, Address(kFormatName.data()));
  PutWord(info, 16, Address(kFileFilter.data()));
  PutWord(info, 20, Address(kTypeKey.data()));
  PutWord(info, 24, 0x60);
  PutWord(info, 28, 0);
#if defined(ZPKTEST_INFO_OVERRUN)
  PutWord(info, 32, 0);  // a ninth word the host never gave room for
#endif
  return 0;
}

std::int32_t TEST_STDCALL ZPK_Import(const std::uint8_t* request) {
#if defined(ZPKTEST_HANDLE_LEAK)
  CreateEventA(nullptr, FALSE, FALSE, nullptr);  // never closed
#endif
#if !defined(ZPKTEST_NULL_SLOT_CRASH)
  // Nothing was ever bound: there is no host to call.
  if (host_table.slot(varlo::plugin::kBeginBatch) == nullptr) return 1;
#endif
  zpktest::OnRequest(request);
  auto word = [&](std::size_t offset) { return varlo::load_u32_le(request + offset); };
  varlo::plugin::BatchRequest batch;
  batch.directory = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(word(4)));
  batch.file_count = static_cast<std::int32_t>(word(8));
  batch.file_names = reinterpret_cast<const char* const*>(static_cast<std::uintptr_t>(word(12)));
  batch.callback =
      reinterpret_cast<varlo::plugin::ProgressCallback>(static_cast<std::uintptr_t>(word(28)));
  batch.user_data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(word(32)));
  batch.result_out = reinterpret_cast<std::int32_t*>(static_cast<std::uintptr_t>(word(36)));
  SlotHost host;
  return importer.Import(batch, host);
}

#if defined(ZPKTEST_CDECL_INIT)
// Built with the wrong convention but under the stdcall symbol, as a mistaken declaration
// would produce: the host's 12 bytes of arguments stay on its stack.
std::int32_t TEST_CDECL ZPK_Init(std::int32_t version, const ServiceEntry* entries,
                                 std::int32_t count) __asm__("_ZPK_Init@12");
std::int32_t TEST_CDECL ZPK_Init(std::int32_t version, const ServiceEntry* entries,
                                 std::int32_t count)
#else
std::int32_t TEST_STDCALL ZPK_Init(std::int32_t version, const ServiceEntry* entries,
                                   std::int32_t count)
#endif
{
  host_table.Bind(version, entries, count);
#if defined(ZPKTEST_KEEPS_ARRAY)
  if (host_table.initialised()) kept_array = reinterpret_cast<const std::uint32_t*>(entries);
#endif
  return host_table.initialised() ? 0 : 1;
}

std::int32_t TEST_STDCALL ZPK_Probe(void*, void*, std::int32_t, void*, void*) {
#if defined(ZPKTEST_HANG_PROBE)
  volatile int spin = 0;
  for (;;) spin = spin + 1;
#endif
  return 0;
}

void TEST_STDCALL ZPK_Shutdown() {
#if defined(ZPKTEST_SLOW_SHUTDOWN)
  // Sound but slow: the cycle checks take longer in all than the validator's idle limit.
  Sleep(100);
#endif
#if defined(ZPKTEST_HANG_CYCLE)
  // Hangs in the 57th Shutdown of one load; only the import cycles get that far.
  static int shutdowns = 0;
  if (++shutdowns == 57) Sleep(INFINITE);
#endif
  importer.Shutdown();
}

}  // extern "C"
