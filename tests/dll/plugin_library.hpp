// The built plug-in DLL, loaded for one test and unloaded after it, so that every test
// starts from the state the library has at load. Entry points are found the way a host
// finds them: by plain name, by decorated name or by ordinal.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "plugin/exports.hpp"

namespace varlo::testing {

using GetInfoFn = decltype(&ZPK_GetInfo);
using ImportFn = decltype(&ZPK_Import);
using InitFn = decltype(&ZPK_Init);
using ProbeFn = decltype(&ZPK_Probe);
using ShutdownFn = decltype(&ZPK_Shutdown);

// The DLL's path as Windows sees it under wine.
std::string PluginDllPath();

class PluginLibrary {
 public:
  PluginLibrary();
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool loaded() const { return module_ != nullptr; }
  HMODULE module() const { return module_; }
  const void* ByName(const char* name) const;
  const void* ByOrdinal(std::uint16_t ordinal) const;

  // The entry points by their plain names.
  GetInfoFn get_info = nullptr;
  ImportFn import = nullptr;
  InitFn init = nullptr;
  ProbeFn probe = nullptr;
  ShutdownFn shutdown = nullptr;

 private:
  HMODULE module_ = nullptr;
};

// A function address as the function pointer type the caller knows it has.
template <typename Function>
Function As(const void* address) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(const_cast<void*>(address)));
}

}  // namespace varlo::testing
