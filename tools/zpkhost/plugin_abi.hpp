// The plug-in's boundary seen from the host: the five stdcall exports, the 32-byte
// PluginInfo the plug-in fills, the 40-byte ImportRequest the host hands over, and the
// cdecl ProgressCallback. Layouts are byte buffers with named offsets, never structs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "bytes/le_bytes.hpp"

#define ZPK_HOST_CDECL __attribute__((cdecl))

namespace zpkhost {

// The exports, each under a plain name (odd ordinal) and its stdcall-decorated twin.
enum class Export { kGetInfo, kImport, kInit, kProbe, kShutdown };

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

// The service interface version and the table the host hands to ZPK_Init.
inline constexpr std::int32_t kServiceVersion = 1;
inline constexpr std::int32_t kServiceSlots = 19;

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

// A request the host builds; the buffer is what the plug-in receives.
class ImportRequestImage {
 public:
  ImportRequestImage() { bytes_.fill(0); }

  void set_directory(const char* directory) { Put(kRequestDirectory, AddressWord(directory)); }
  void set_files(const char* const* names, std::int32_t count) {
    Put(kRequestFileNames, AddressWord(names));
    Put(kRequestFileCount, static_cast<std::uint32_t>(count));
  }
  void set_callback(ProgressFunction callback, void* user_data) {
    Put(kRequestCallback, FunctionWord(callback));
    Put(kRequestUserData, AddressWord(user_data));
  }
  void set_result_out(std::int32_t* result) { Put(kRequestResultOut, AddressWord(result)); }
  // Fills the words the plug-in must not read, so a plug-in that reads them gets garbage.
  void set_unread_words(std::uint32_t value) {
    for (std::size_t offset : {kRequestWord0, kRequestWord16, kRequestWord20, kRequestWord24})
      Put(offset, value);
  }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  void Put(std::size_t offset, std::uint32_t value) { varlo::store_u32_le(&bytes_[offset], value); }
  std::array<std::uint8_t, kRequestSize> bytes_;
};

}  // namespace zpkhost
