// The plug-in's boundary as a host states it: the five stdcall exports, the 32-byte
// PluginInfo the plug-in fills, the 40-byte ImportRequest the host hands over, the cdecl
// progress callback and the 19 service slots. Layouts are byte buffers with named offsets,
// never structs.
//
// Written apart from the plug-in's own statement (plugin/plugin_abi.hpp,
// batch/host_table.hpp) on purpose: the validator and the DLL tests drive the DLL with
// this one, so a layout the plug-in gets wrong disagrees with the host instead of being
// trusted by it. Nothing here includes the plug-in's headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The host's services and its progress callback: the caller removes the arguments.
#define ZPK_HOST_CDECL __attribute__((cdecl))
// The plug-in's exports: the callee removes the arguments.
#define ZPK_HOST_STDCALL __attribute__((stdcall))

namespace varlo::harness {

// The exports, each under a plain name (odd ordinal) and its stdcall-decorated twin.
enum class Export { kGetInfo, kImport, kInit, kProbe, kShutdown };

// Which of the two names a host looks the exports up by.
enum class ExportNames { kPlain, kDecorated };

struct ExportSpec {
  Export which;
  const char* name;
  const char* decorated;
  std::uint16_t ordinal;        // the plain name's; the decorated one has the next
  std::int32_t argument_words;  // 32-bit arguments the export removes from the stack
};

inline constexpr std::array<ExportSpec, 5> kExports = {{
    {Export::kGetInfo, "ZPK_GetInfo", "_ZPK_GetInfo@4", 1, 1},
    {Export::kImport, "ZPK_Import", "_ZPK_Import@4", 3, 1},
    {Export::kInit, "ZPK_Init", "_ZPK_Init@12", 5, 3},
    {Export::kProbe, "ZPK_Probe", "_ZPK_Probe@20", 7, 5},
    {Export::kShutdown, "ZPK_Shutdown", "_ZPK_Shutdown@0", 9, 0},
}};

inline const ExportSpec& SpecOf(Export which) {
  return kExports[static_cast<std::size_t>(which)];
}

// PluginInfo: eight little-endian words.
inline constexpr std::size_t kInfoSize = 32;
inline constexpr std::size_t kInfoSizeField = 0;
inline constexpr std::size_t kInfoVersion = 4;
inline constexpr std::size_t kInfoPluginName = 8;
inline constexpr std::size_t kInfoFormatName = 12;
inline constexpr std::size_t kInfoFileFilter = 16;
inline constexpr std::size_t kInfoTypeKey = 20;
inline constexpr std::size_t kInfoWord24 = 24;
inline constexpr std::size_t kInfoWord28 = 28;
using InfoBytes = std::array<std::uint8_t, kInfoSize>;

// ImportRequest: ten little-endian words; the plug-in reads six of them.
inline constexpr std::size_t kRequestSize = 40;
inline constexpr std::size_t kRequestWord0 = 0;  // not read by the plug-in
inline constexpr std::size_t kRequestDirectory = 4;
inline constexpr std::size_t kRequestFileCount = 8;
inline constexpr std::size_t kRequestFileNames = 12;
inline constexpr std::size_t kRequestWord16 = 16;  // not read
inline constexpr std::size_t kRequestWord20 = 20;  // not read
inline constexpr std::size_t kRequestWord24 = 24;  // not read
inline constexpr std::size_t kRequestCallback = 28;
inline constexpr std::size_t kRequestUserData = 32;
inline constexpr std::size_t kRequestResultOut = 36;
static_assert(kRequestResultOut + 4 == kRequestSize);

// The host's per-file progress function, called by the plug-in after each converted entry.
using ProgressFunction = std::int32_t(ZPK_HOST_CDECL*)(std::int32_t index, const char* text,
                                                       void* user_data);

// The service interface version and the table the host hands to ZPK_Init: slot k in entry
// k - 1.
inline constexpr std::int32_t kServiceVersion = 1;
inline constexpr std::int32_t kServiceSlots = 19;

// The slots a plug-in calls; every other slot is the host's and none of its business.
enum ServiceSlot : std::int32_t {
  kSlotBeginBatch = 1,
  kSlotCreateRecord = 2,
  kSlotWriteSamples = 3,
  kSlotEndBatch = 7,
  kSlotBatchResult = 9,
};

// Addresses are 32-bit on this boundary.
inline std::uint32_t AddressWord(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}
template <typename Function>
std::uint32_t FunctionWord(Function* f) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(f));
}
inline const char* TextAt(std::uint32_t word) {
  return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(word));
}

}  // namespace varlo::harness
