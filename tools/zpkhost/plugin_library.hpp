// A loaded plug-in DLL and calls into its exports. Every call goes through the watching
// thunk, so a plug-in that breaks the calling convention is reported instead of corrupting
// the host's stack; the faults of all calls so far are kept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "call_thunk.hpp"
#include "plugin_abi.hpp"

namespace zpkhost {

class PluginLibrary {
 public:
  PluginLibrary() = default;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary() { Unload(); }

  // Loads the DLL and finds the five exports under the chosen names. On failure, error
  // says why and nothing stays loaded.
  bool Load(const std::string& path, std::string& error, bool decorated_names = false);
  void Unload();
  bool loaded() const { return module_ != nullptr; }
  void* module() const { return module_; }
  const std::string& path() const { return path_; }

  std::int32_t GetInfo(void* info);
  std::int32_t Import(const void* request);
  std::int32_t Init(std::int32_t version, const void* entries, std::int32_t count);
  std::int32_t Probe(std::uint32_t a, std::uint32_t b, std::int32_t c, std::uint32_t d,
                     std::uint32_t e);
  void Shutdown();

  // A call to any address with the signature of one of the exports.
  std::int32_t CallAt(const void* function, Export which, std::span<const std::uint32_t> words);

  // "ZPK_Init: ESP is -12 bytes off ..." once for each different fault of the calls so
  // far, with the number of calls that showed it when there were several.
  std::vector<std::string> call_faults() const;
  void clear_call_faults() { call_faults_.clear(); }

 private:
  std::int32_t Call(Export which, std::span<const std::uint32_t> words);

  void* module_ = nullptr;
  std::string path_;
  bool decorated_names_ = false;
  std::array<const void*, kExports.size()> entries_{};
  std::vector<std::pair<std::string, int>> call_faults_;
};

// The DLL's full path: a relative path is taken from the current directory.
std::string FullPath(const std::string& path);

// The directory of the running program, ending in a backslash.
std::string ProgramDirectory();

// The plug-in's NUL-terminated text at a PluginInfo address word; "" for null.
std::string InfoText(const InfoBytes& info, std::size_t offset);

}  // namespace zpkhost
