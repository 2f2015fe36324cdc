/*
 * Loads the DLL and looks up its entry points once, in the constructor; the pointers are good only
 * while the module stays loaded.
 */
#include "plugin_library.hpp"

#include <algorithm>

namespace varlo::testing {

std::string PluginDllPath() {
  std::string path = VARLO_PLUGIN_DLL;
  // The build passes the Unix path; wine shows the Unix root as drive Z.
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  // Must follow the drive check, which looks for a leading '/': /a/b.dll becomes Z:\a\b.dll.
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

PluginLibrary::PluginLibrary() : module_(::LoadLibraryA(PluginDllPath().c_str())) {
  // After a failed load the entry points stay null, so loaded() has to be checked first.
  if (module_ == nullptr) return;
  get_info = As<GetInfoFn>(ByName("ZPK_GetInfo"));
  import = As<ImportFn>(ByName("ZPK_Import"));
  init = As<InitFn>(ByName("ZPK_Init"));
  probe = As<ProbeFn>(ByName("ZPK_Probe"));
  shutdown = As<ShutdownFn>(ByName("ZPK_Shutdown"));
}

PluginLibrary::~PluginLibrary() {
  if (module_ != nullptr) ::FreeLibrary(module_);
}

const void* PluginLibrary::ByName(const char* name) const {
  return reinterpret_cast<const void*>(::GetProcAddress(module_, name));
}

const void* PluginLibrary::ByOrdinal(std::uint16_t ordinal) const {
  // GetProcAddress takes an ordinal in the low 16 bits of the name pointer, with the higher bits
  // zero.
  return reinterpret_cast<const void*>(
      ::GetProcAddress(module_, reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(ordinal))));
}

}  // namespace varlo::testing
