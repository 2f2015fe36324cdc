// A loaded plug-in DLL and the calls into its exports, the way a host makes them: the
// library is loaded by path and its entry points are found by plain name, decorated name
// or ordinal. Every call goes through the watching thunk, so a plug-in that breaks the
// calling convention is reported instead of corrupting the host's stack; the faults of all
// calls so far are kept.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "host_harness/call_thunk.hpp"
#include "host_harness/host_abi.hpp"

namespace varlo::harness {

class PluginLibrary {
 public:
  PluginLibrary() = default;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary() { Unload(); }

  // Loads the DLL and finds the five exports under the chosen names. On failure, error
  // says why and nothing stays loaded.
  bool Load(const std::string& path, std::string& error, ExportNames names = ExportNames::kPlain);
  void Unload();
  bool loaded() const { return module_ != nullptr; }
  // The module handle.
  void* module() const { return module_; }
  const std::string& path() const { return path_; }

  // Any export of the loaded library; null when it has none of that name or ordinal.
  const void* ByName(const char* name) const;
  const void* ByOrdinal(std::uint16_t ordinal) const;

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
  ExportNames names_ = ExportNames::kPlain;
  std::array<const void*, kExports.size()> entries_{};
  std::vector<std::pair<std::string, int>> call_faults_;
};

// The DLL's full path: a relative path is taken from the current directory.
std::string FullPath(const std::string& path);

// A path of the build tree as a Windows program under wine reaches it: the Unix root is
// drive Z:, and the separators become backslashes.
std::string WinePath(std::string unix_path);

// The plug-in's NUL-terminated text at a PluginInfo address word; "" for null.
std::string InfoText(const InfoBytes& info, std::size_t offset);

}  // namespace varlo::harness
