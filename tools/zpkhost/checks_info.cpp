// The PluginInfo check: ZPK_GetInfo writes its 32 bytes and nothing beside them, the same
// record on every call and through either name, with the texts a host shows lying in the
// DLL's own image.
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>

#include <cstring>

#include "batch_runs.hpp"
#include "checks.hpp"
#include "common/text_format.hpp"
#include "sample_files.hpp"

namespace zpkhost {
namespace {

using varlo::text::HexText;

// What a host expects to find, stated here rather than taken from the plug-in's identity
// header: a plug-in built with a wrong text or value must fail this check, not define it.
struct ExpectedWord {
  std::size_t offset;
  const char* name;
  std::uint32_t value;
};
constexpr ExpectedWord kExpectedWords[] = {{kInfoSizeField, "Size", 32},
                                           {kInfoVersion, "Version", 1},
                                           {kInfoWord24, "word 24", 0x60},
                                           {kInfoWord28, "word 28", 0}};

struct ExpectedText {
  std::size_t offset;
  const char* name;
  const char* value;
};
constexpr ExpectedText kExpectedTexts[] = {
    {kInfoPluginName, "PluginName", "VarLo"},
    {kInfoFormatName, "FormatName", "VarLo"},
    {kInfoFileFilter, "FileFilter", "VraLo AGE file(*.dat)|*.dat;*.age|"},
    {kInfoTypeKey, "TypeKey", "tx/VarLo"}};

// Room for one PluginInfo with 64 guard bytes on each side, and one more so that the
// record can also be placed at an odd address.
class GuardedInfo {
 public:
  // Fills the record's 32 bytes with `fill`, has ZPK_GetInfo write it `shift` bytes past
  // its usual place and answers what it wrote; a write beside it is reported.
  InfoBytes Fill(PluginLibrary& plugin, std::uint8_t fill, std::size_t shift, CheckReport& report) {
    area_.fill(kGuardByte);
    std::uint8_t* record = area_.data() + kGuard + shift;
    std::memset(record, fill, kInfoSize);
    const std::int32_t answer = plugin.GetInfo(record);
    if (answer != 0) report.Fail("ZPK_GetInfo answered " + std::to_string(answer) + ", not 0");
    for (std::size_t i = 0; i < area_.size(); ++i) {
      const bool inside = i >= kGuard + shift && i < kGuard + shift + kInfoSize;
      if (!inside && area_[i] != kGuardByte) {
        const auto at =
            static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(kGuard + shift);
        report.Fail("ZPK_GetInfo wrote outside the 32-byte PluginInfo, at offset " +
                    std::to_string(at));
        break;
      }
    }
    InfoBytes info;
    std::memcpy(info.data(), record, kInfoSize);
    return info;
  }

  // The record as the export at `entry` (the decorated twin) writes it.
  InfoBytes FillThrough(PluginLibrary& plugin, const void* entry) {
    area_.fill(kGuardByte);
    const std::uint32_t words[] = {AddressWord(area_.data() + kGuard)};
    plugin.CallAt(entry, Export::kGetInfo, words);
    InfoBytes info;
    std::memcpy(info.data(), area_.data() + kGuard, kInfoSize);
    return info;
  }

 private:
  static constexpr std::size_t kGuard = 64;
  static constexpr std::uint8_t kGuardByte = 0xA5;
  std::array<std::uint8_t, kGuard + kInfoSize + kGuard + 1> area_{};
};

std::uint32_t WordOf(const InfoBytes& info, std::size_t offset) {
  return varlo::load_u32_le(&info[offset]);
}

void CheckInfoWords(const InfoBytes& info, CheckReport& report) {
  for (const ExpectedWord& e : kExpectedWords) {
    if (WordOf(info, e.offset) != e.value)
      report.Fail(std::string(e.name) + " is " + std::to_string(WordOf(info, e.offset)) + ", not " +
                  std::to_string(e.value));
  }
}

// Whether every text lies in the DLL's image, so that it can be read; each one that does
// must say what a host expects.
bool CheckInfoTexts(const PluginLibrary& plugin, const InfoBytes& info, CheckReport& report) {
  MODULEINFO module{};
  K32GetModuleInformation(GetCurrentProcess(), static_cast<HMODULE>(plugin.module()), &module,
                          sizeof module);
  const auto image_begin = reinterpret_cast<std::uintptr_t>(module.lpBaseOfDll);
  const std::uintptr_t image_end = image_begin + module.SizeOfImage;
  bool readable = true;
  for (const ExpectedText& t : kExpectedTexts) {
    const std::uint32_t address = WordOf(info, t.offset);
    if (address < image_begin || address + std::strlen(t.value) + 1 > image_end) {
      report.Fail(std::string(t.name) + " at " + HexText(address) +
                  " does not lie in the DLL's own image");
      readable = false;
      continue;
    }
    const std::string text = InfoText(info, t.offset);
    if (text != t.value)
      report.Fail(std::string(t.name) + " is \"" + text + "\", not \"" + t.value + "\"");
  }
  if (WordOf(info, kInfoPluginName) == WordOf(info, kInfoFormatName))
    report.Fail("PluginName and FormatName share one address; each needs storage of its own");
  return readable;
}

// The record handed out first stays what every later call hands out: after the other
// entry points, with its texts unchanged, and through the decorated name.
void CheckInfoStaysTheSame(PluginLibrary& plugin, GuardedInfo& area, const InfoBytes& first,
                           bool texts_readable, CheckReport& report) {
  const ServiceArray services = ServiceTable(0);
  plugin.Init(kServiceVersion, services.data(), kServiceSlots);
  if (area.Fill(plugin, 0x00, 0, report) != first) report.Fail("PluginInfo changed after ZPK_Init");
  {
    const std::vector<SampleFile> files = OneFile();
    SampleDirectory directory(files);
    ScriptedHost host;
    RunPluginBatch(plugin, host, {directory.path().c_str(), {"one.dat"}});
  }
  if (area.Fill(plugin, 0x00, 0, report) != first)
    report.Fail("PluginInfo changed after ZPK_Import");
  plugin.Shutdown();
  if (area.Fill(plugin, 0x00, 0, report) != first)
    report.Fail("PluginInfo changed after ZPK_Shutdown");
  if (texts_readable) {
    for (const ExpectedText& t : kExpectedTexts)
      if (InfoText(first, t.offset) != t.value)
        report.Fail(std::string(t.name) + " text changed while the DLL was loaded");
  }
  const void* twin = plugin.ByName(SpecOf(Export::kGetInfo).decorated);
  if (twin != nullptr && area.FillThrough(plugin, twin) != first)
    report.Fail("_ZPK_GetInfo@4 fills a different record than ZPK_GetInfo");
}

}  // namespace

void CheckPluginInfo(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  GuardedInfo area;
  const InfoBytes first = area.Fill(plugin, 0x00, 0, report);
  if (area.Fill(plugin, 0xFF, 0, report) != first)
    report.Fail("PluginInfo depends on what the buffer held: not every byte is written");
  if (area.Fill(plugin, 0x5A, 1, report) != first)
    report.Fail("PluginInfo differs at an unaligned address");
  CheckInfoWords(first, report);
  const bool texts_readable = CheckInfoTexts(plugin, first, report);
  CheckInfoStaysTheSame(plugin, area, first, texts_readable, report);
  ReportCallFaults(plugin, report);
  if (!report.failed())
    report.Info(
        "32 bytes written and none beside them, the same record on every call; texts "
        "in the DLL's image");
}

}  // namespace zpkhost
