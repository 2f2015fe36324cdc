// The byte layouts the host and the plug-in exchange through the exported entry points:
// the PluginInfo record the plug-in fills and the ImportRequest the host hands over. Every
// word is 32 bits, little-endian, at the named offset; addresses are 32-bit data pointers.
//
//   PluginInfo (32 bytes, written by the plug-in, never read)
//     0  Size        32
//     4  Version     1
//     8  PluginName  address of "VarLo"
//    12  FormatName  address of a second, separately stored "VarLo"
//    16  FileFilter  address of the file-type filter text
//    20  TypeKey     address of "tx/VarLo"
//    24  Word24      96
//    28  Word28      0
//
//   ImportRequest (at least 40 bytes, read by the plug-in, never written)
//     4  Directory   base directory as a C text, or null
//     8  FileCount   signed number of entries in FileNames
//    12  FileNames   array of FileCount C-text addresses (null entries allowed), or null
//    28  Callback    cdecl progress function (index, text, user data), or null
//    32  UserData    handed back unchanged to the callback
//    36  ResultOut   address of an int32 that receives BatchResult's answer, or null
#pragma once

#include <cstddef>
#include <cstdint>

namespace varlo::plugin::abi {

namespace plugin_info {
inline constexpr std::size_t kSize = 0;
inline constexpr std::size_t kVersion = 4;
inline constexpr std::size_t kPluginName = 8;
inline constexpr std::size_t kFormatName = 12;
inline constexpr std::size_t kFileFilter = 16;
inline constexpr std::size_t kTypeKey = 20;
inline constexpr std::size_t kWord24 = 24;
inline constexpr std::size_t kWord28 = 28;
inline constexpr std::size_t kRecordSize = 32;

inline constexpr std::uint32_t kVersionValue = 1;
inline constexpr std::uint32_t kWord24Value = 0x60;
inline constexpr std::uint32_t kWord28Value = 0;
}  // namespace plugin_info

namespace import_request {
inline constexpr std::size_t kDirectory = 4;
inline constexpr std::size_t kFileCount = 8;
inline constexpr std::size_t kFileNames = 12;
inline constexpr std::size_t kCallback = 28;
inline constexpr std::size_t kUserData = 32;
inline constexpr std::size_t kResultOut = 36;
inline constexpr std::size_t kMinRecordSize = 40;
}  // namespace import_request

}  // namespace varlo::plugin::abi
