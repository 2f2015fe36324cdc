// What the plug-in calls itself where hosts and people see it: the names and texts its
// PluginInfo hands out and the file name it is installed under. The plug-in and the
// project's own tests take them from here; the validator in tools/zpkhost keeps its own
// expected values, so that a wrong text here fails validation instead of redefining it.
#pragma once

// The DLL's file name, as a macro so that resource scripts can use it too.
#define VARLO_PLUGIN_FILE_NAME "ZPK.In.VarLo.dll"

#ifndef RC_INVOKED

#include <array>
#include <cstddef>

namespace varlo::plugin::identity {

inline constexpr char kPluginName[] = "VarLo";
// The format the host lists for the files; spelled like the plug-in's name, but a field of
// its own.
inline constexpr char kFormatName[] = "VarLo";
// The host's file dialog filter: a description, then the patterns between bars.
inline constexpr char kFileFilter[] = "VraLo AGE file(*.dat)|*.dat;*.age|";
inline constexpr char kTypeKey[] = "tx/VarLo";
inline constexpr char kFileName[] = VARLO_PLUGIN_FILE_NAME;

// A text above in an array of the caller's own: a PluginInfo hands out the address of each
// text, and its two names must lie at two different addresses.
template <std::size_t Size>
constexpr std::array<char, Size> StoredCopy(const char (&text)[Size]) {
  std::array<char, Size> stored{};
  for (std::size_t i = 0; i < Size; ++i) stored[i] = text[i];
  return stored;
}

}  // namespace varlo::plugin::identity

#endif  // RC_INVOKED
