/*
 * Loads a plug-in DLL, resolves its five exports and calls them through the watching thunk. A
 * successful Load fills the entry table that Call indexes by export, and the typed wrappers only
 * pack their arguments into 32-bit words for it. CallAt compares the machine state after each call
 * with the export's stdcall rules and tallies what was broken, which call_faults reports. Unload
 * drops the module and its entries but keeps that tally.
 */
#include "host_harness/plugin_library.hpp"

#include <windows.h>

#include <algorithm>
#include <bit>

#include "bytes/le_bytes.hpp"

namespace varlo::harness {

bool PluginLibrary::Load(const std::string& path, std::string& error, ExportNames names) {
  Unload();
  path_ = FullPath(path);
  names_ = names;
  // No message box for a DLL that cannot be mapped: the caller reports it.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(path_.c_str());
  // Read before the error mode is restored, since a later system call may overwrite the thread's
  // last error.
  const DWORD load_error = GetLastError();
  SetErrorMode(previous);
  if (module == nullptr) {
    error = "cannot load " + path_ + " (Windows error " + std::to_string(load_error) + ")";
    return false;
  }
  std::string missing;
  // The loop goes on past a missing export, so that one error names them all.
  for (const ExportSpec& spec : kExports) {
    const char* name = names == ExportNames::kDecorated ? spec.decorated : spec.name;
    const FARPROC entry = GetProcAddress(module, name);
    if (entry == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
    entries_[static_cast<std::size_t>(spec.which)] = std::bit_cast<const void*>(entry);
  }
  if (!missing.empty()) {
    // module_ is still null here, so Unload would not release this handle; the entries already
    // found would point into the freed DLL.
    FreeLibrary(module);
    entries_.fill(nullptr);
    error = path_ + " does not export " + missing;
    return false;
  }
  module_ = module;
  return true;
}

void PluginLibrary::Unload() {
  if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
  module_ = nullptr;
  entries_.fill(nullptr);
}

const void* PluginLibrary::ByName(const char* name) const {
  if (module_ == nullptr) return nullptr;
  return std::bit_cast<const void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
}

const void* PluginLibrary::ByOrdinal(std::uint16_t ordinal) const {
  if (module_ == nullptr) return nullptr;
  // The ordinal travels in the low word of the name pointer: 5 finds ZPK_Init, 6 its decorated
  // twin.
  return std::bit_cast<const void*>(
      GetProcAddress(static_cast<HMODULE>(module_), MAKEINTRESOURCEA(ordinal)));
}

std::int32_t PluginLibrary::CallAt(const void* function, Export which,
                                   std::span<const std::uint32_t> words) {
  const ExportSpec& spec = SpecOf(which);
  CallState state;
  const std::int32_t result = CallWatched(function, words, state);
  for (const std::string& fault : CallFaults(state, spec.argument_words)) {
    const std::string text =
        std::string(names_ == ExportNames::kDecorated ? spec.decorated : spec.name) + ": " + fault;
    // Faults are merged by their whole text, which includes register values, so the same register
    // spoiled with another value gets its own entry.
    const auto seen = std::find_if(call_faults_.begin(), call_faults_.end(),
                                   [&](const auto& entry) { return entry.first == text; });
    if (seen != call_faults_.end()) {
      ++seen->second;
    } else {
      call_faults_.emplace_back(text, 1);
    }
  }
  return result;
}

std::vector<std::string> PluginLibrary::call_faults() const {
  std::vector<std::string> faults;
  // In order of first appearance; a fault seen three times ends in " (in 3 calls)".
  for (const auto& [text, calls] : call_faults_)
    faults.push_back(calls == 1 ? text : text + " (in " + std::to_string(calls) + " calls)");
  return faults;
}

std::int32_t PluginLibrary::Call(Export which, std::span<const std::uint32_t> words) {
  // Needs a successful Load first: without one the entry is null, and the thunk calls it
  // unchecked.
  return CallAt(entries_[static_cast<std::size_t>(which)], which, words);
}

std::int32_t PluginLibrary::GetInfo(void* info) {
  const std::uint32_t words[] = {AddressWord(info)};
  return Call(Export::kGetInfo, words);
}

std::int32_t PluginLibrary::Import(const void* request) {
  const std::uint32_t words[] = {AddressWord(request)};
  return Call(Export::kImport, words);
}

std::int32_t PluginLibrary::Init(std::int32_t version, const void* entries, std::int32_t count) {
  const std::uint32_t words[] = {static_cast<std::uint32_t>(version), AddressWord(entries),
                                 static_cast<std::uint32_t>(count)};
  return Call(Export::kInit, words);
}

std::int32_t PluginLibrary::Probe(std::uint32_t a, std::uint32_t b, std::int32_t c, std::uint32_t d,
                                  std::uint32_t e) {
  const std::uint32_t words[] = {a, b, static_cast<std::uint32_t>(c), d, e};
  return Call(Export::kProbe, words);
}

void PluginLibrary::Shutdown() {
  Call(Export::kShutdown, {});
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 4];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  // A result of the buffer's size or more is the size needed, not a length written; then, as on
  // failure, the path is returned as given.
  if (length == 0 || length >= sizeof full) return path;
  return std::string(full, length);
}

std::string WinePath(std::string unix_path) {
  // "/tmp/a.dll" becomes "Z:\tmp\a.dll"; a relative path only has its slashes turned.
  if (!unix_path.empty() && unix_path.front() == '/') unix_path = "Z:" + unix_path;
  std::replace(unix_path.begin(), unix_path.end(), '/', '\\');
  return unix_path;
}

std::string InfoText(const InfoBytes& info, std::size_t offset) {
  // The word is an address in this process, so the plug-in must still be loaded if the text lies
  // in its image; the offset may be 28 at most.
  const char* text = TextAt(varlo::load_u32_le(&info[offset]));
  if (text == nullptr) return {};
  // Texts that do not end within a sane length are shown cut.
  std::string out;
  for (std::size_t i = 0; i < 1024 && text[i] != '\0'; ++i) out += text[i];
  return out;
}

}  // namespace varlo::harness
