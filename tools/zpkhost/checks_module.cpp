// Checks of the DLL as a file and a module: its exports and its version resource.
#include <windows.h>

#include <algorithm>
#include <map>

#include "bytes/le_bytes.hpp"
#include "checks.hpp"
#include "common/text_format.hpp"

namespace zpkhost {
namespace {

using varlo::text::HexText;

// PE offsets, relative to the structure named in each comment.
constexpr std::size_t kDosNewHeader = 0x3C;        // DOS header: file offset of "PE\0\0"
constexpr std::size_t kOptionalHeader = 24;        // from the signature
// PE32+ puts this entry at 112 instead, so the reader fits 32-bit DLLs only.
constexpr std::size_t kExportDirectoryEntry = 96;  // optional header (PE32): RVA, size
constexpr std::size_t kExportName = 12;            // export directory: RVA of the DLL name
constexpr std::size_t kOrdinalBase = 16;
// This and the offsets below are also relative to the export directory. The three tables are
// stored as RVAs, so each one takes a further read to reach.
constexpr std::size_t kFunctionCount = 20;
constexpr std::size_t kNameCount = 24;
constexpr std::size_t kFunctionTable = 28;
constexpr std::size_t kNameTable = 32;
constexpr std::size_t kNameOrdinalTable = 36;

// Both maps are keyed by or yield real ordinals, with the base already added, so they compare
// directly with the ordinals in kExports.
struct ExportTable {
  std::string dll_name;
  std::map<std::string, std::uint32_t> ordinal_of_name;
  std::map<std::uint32_t, std::uint32_t> address_of_ordinal;  // RVAs
};

// Reads the headers of a module the loader has mapped, where an RVA is simply an offset from the
// module handle; a DLL read as a plain file would need its sections translated first. The module
// must stay loaded during the call, but the result holds copies.
ExportTable ReadExportTable(const void* module) {
  const auto* image = static_cast<const std::uint8_t*>(module);
  auto u32 = [&](std::size_t offset) { return varlo::load_u32_le(image + offset); };
  auto u16 = [&](std::size_t offset) { return varlo::load_u16_le(image + offset); };
  ExportTable table;
  const std::size_t nt = u32(kDosNewHeader);
  const std::size_t directory = u32(nt + kOptionalHeader + kExportDirectoryEntry);
  // An RVA of 0 means the DLL exports nothing. The empty table is no silent pass, as the lookups
  // by name in CheckExports then fail.
  if (directory == 0) return table;
  table.dll_name = reinterpret_cast<const char*>(image + u32(directory + kExportName));
  const std::uint32_t base = u32(directory + kOrdinalBase);
  const std::uint32_t functions = u32(directory + kFunctionCount);
  const std::uint32_t names = u32(directory + kNameCount);
  for (std::uint32_t i = 0; i < functions; ++i) {
    const std::uint32_t rva = u32(u32(directory + kFunctionTable) + 4 * i);
    // A zero slot is a gap in the ordinals, not an export. With base 1, slot 2 is ordinal 3.
    if (rva != 0) table.address_of_ordinal[base + i] = rva;
  }
  for (std::uint32_t i = 0; i < names; ++i) {
    const char* name =
        reinterpret_cast<const char*>(image + u32(u32(directory + kNameTable) + 4 * i));
    // The table holds 16-bit indexes into the function table, without the base: index 4 with base
    // 1 is ordinal 5.
    table.ordinal_of_name[name] = base + u16(u32(directory + kNameOrdinalTable) + 2 * i);
  }
  return table;
}

}  // namespace

// Looks at the exports in two ways: GetProcAddress shows where a name or ordinal leads, and the
// table read directly shows which ordinal a name has and what is exported beyond kExports.
void CheckExports(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  auto* module = static_cast<HMODULE>(plugin.module());
  const ExportTable table = ReadExportTable(module);

  for (const ExportSpec& spec : kExports) {
    const std::uintptr_t by_name =
        reinterpret_cast<std::uintptr_t>(GetProcAddress(module, spec.name));
    const std::uintptr_t by_decorated =
        reinterpret_cast<std::uintptr_t>(GetProcAddress(module, spec.decorated));
    const std::uintptr_t by_ordinal =
        reinterpret_cast<std::uintptr_t>(GetProcAddress(module, MAKEINTRESOURCEA(spec.ordinal)));
    // Each export takes two neighbouring ordinals, the plain name at spec.ordinal and the
    // decorated one right after it.
    const std::uintptr_t by_next_ordinal = reinterpret_cast<std::uintptr_t>(
        GetProcAddress(module, MAKEINTRESOURCEA(spec.ordinal + 1)));
    if (by_name == 0) report.Fail(std::string(spec.name) + " is not exported");
    if (by_decorated == 0) report.Fail(std::string(spec.decorated) + " is not exported");
    // An address of 0 was reported above, so it is not reported again as a mismatch.
    if (by_name != 0 && by_decorated != 0 && by_name != by_decorated)
      report.Fail(std::string(spec.name) + " and " + spec.decorated + " lead to different code (" +
                  HexText(by_name) + ", " + HexText(by_decorated) + ")");
    const auto name_ordinal = table.ordinal_of_name.find(spec.name);
    const auto decorated_ordinal = table.ordinal_of_name.find(spec.decorated);
    if (name_ordinal != table.ordinal_of_name.end() && name_ordinal->second != spec.ordinal)
      report.Fail(std::string(spec.name) + " has ordinal " + std::to_string(name_ordinal->second) +
                  ", not " + std::to_string(spec.ordinal));
    if (decorated_ordinal != table.ordinal_of_name.end() &&
        decorated_ordinal->second != spec.ordinal + 1u)
      report.Fail(std::string(spec.decorated) + " has ordinal " +
                  std::to_string(decorated_ordinal->second) + ", not " +
                  std::to_string(spec.ordinal + 1));
    // An ordinal that is not exported gives 0 and so fails here too.
    if (by_name != 0 && (by_ordinal != by_name || by_next_ordinal != by_name))
      report.Fail("ordinals " + std::to_string(spec.ordinal) + " and " +
                  std::to_string(spec.ordinal + 1) + " do not both lead to " + spec.name);
  }

  std::string extra;
  std::size_t extra_count = 0;
  for (const auto& [name, ordinal] : table.ordinal_of_name) {
    const bool known = std::any_of(kExports.begin(), kExports.end(), [&](const ExportSpec& s) {
      return name == s.name || name == s.decorated;
    });
    if (known) continue;
    // Every extra name counts, but only the first five are listed: seven extras give five names
    // and ", ...".
    if (++extra_count <= 5) extra += (extra.empty() ? "" : ", ") + name;
  }
  if (extra_count > 0)
    report.Fail("exports " + std::to_string(extra_count) + " other name(s): " + extra +
                (extra_count > 5 ? ", ..." : ""));
  // Exports without a name appear only in this map, so the search for extra names above cannot
  // find them.
  for (const auto& [ordinal, rva] : table.address_of_ordinal) {
    if (ordinal < 1 || ordinal > 2 * kExports.size())
      report.Fail("exports ordinal " + std::to_string(ordinal) + ", beyond the ten of the plug-in");
  }
  if (!report.failed())
    report.Info(
        "ten names at ordinals 1-10, each plain name and its decorated twin at one "
        "address; module name " +
        table.dll_name);
}

// Reads the resource from the file without loading the DLL. A missing part that later steps need
// ends the check; wrong values are all reported.
void CheckVersionResource(const CheckContext& context, CheckReport& report) {
  const std::string path = FullPath(context.plugin_path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) {
    report.Fail("the DLL has no version resource");
    return;
  }
  // VerQueryValueA hands out pointers into this buffer, so it must outlive fixed, translations and
  // value.
  std::vector<std::uint8_t> data(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, data.data())) {
    report.Fail("the version resource cannot be read");
    return;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) ||
      fixed == nullptr) {
    report.Fail("the version resource has no fixed part");
    return;
  }
  auto version = [](DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
           std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
  };
  const std::string file_version = version(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  const std::string product_version = version(fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  if (file_version != VARLO_VERSION)
    report.Fail("file version " + file_version + ", not " VARLO_VERSION);
  if (product_version != VARLO_VERSION)
    report.Fail("product version " + product_version + ", not " VARLO_VERSION);

  // Mirrors the resource's own layout, the language word before the code page, so the order of the
  // fields matters.
  struct Translation {
    WORD language, code_page;
  };
  Translation* translations = nullptr;
  if (!VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    report.Fail("the version resource names no language");
    return;
  }
  // The strings are filed under language and code page as eight hex digits, zero-padded: 0x0409
  // and 0x04B0 give "\StringFileInfo\040904b0\". Only the first translation is looked at.
  char block[64];
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translations[0].language,
                translations[0].code_page);
  for (const char* key : {"InternalName", "ProductName"}) {
    char* value = nullptr;
    const std::string query = std::string(block) + key;
    if (!VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) ||
        value == nullptr) {
      report.Fail(std::string("the version resource has no ") + key);
    } else if (std::string(value) != "ZPK.In.VarLo.dll") {
      report.Fail(std::string(key) + " is \"" + value + "\", not \"ZPK.In.VarLo.dll\"");
    }
  }
  if (!report.failed())
    report.Info("file and product version " VARLO_VERSION
                ", internal and product name ZPK.In.VarLo.dll");
}

}  // namespace zpkhost
