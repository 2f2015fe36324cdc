// Checks of the entry points one by one: the calling convention, PluginInfo, Probe, the
// Init rules, Shutdown, and Import before any Init.
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>

#include <cstring>
#include <limits>
#include <memory>

#include "batch_runs.hpp"
#include "checks.hpp"
#include "guard_memory.hpp"
#include "sample_files.hpp"

namespace zpkhost {
namespace {

// One small well-formed file, for the checks that need a batch to see the services called.
std::vector<SampleFile> OneFile() {
  varlo::age::HeaderSpec spec;
  spec.channel_count = 2;
  return {{"one.dat", AgeFileImage(spec, ScrambledWords(2 * 2100, 5))}};
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string TablesUsed(const std::vector<HostEvent>& events) {
  std::string text;
  for (const HostEvent& event : events)
    if (event.table >= 0)
      text +=
          (text.empty() ? "" : ", ") + event.what + " from table " + std::to_string(event.table);
  return text;
}

}  // namespace

bool LoadForCheck(PluginLibrary& plugin, const CheckContext& context, CheckReport& report,
                  bool decorated_names) {
  std::string error;
  if (plugin.Load(context.plugin_path, error, decorated_names)) return true;
  report.Fail(error);
  return false;
}

void ReportCallFaults(PluginLibrary& plugin, CheckReport& report) {
  for (const std::string& fault : plugin.call_faults()) report.Fail(fault);
  plugin.clear_call_faults();
}

void CheckStackBalance(const CheckContext& context, CheckReport& report) {
  const std::vector<SampleFile> files = OneFile();
  SampleDirectory directory(files);
  for (const bool decorated : {false, true}) {
    PluginLibrary plugin;
    if (!LoadForCheck(plugin, context, report, decorated)) return;
    InfoBytes info{};
    plugin.GetInfo(info.data());
    plugin.Probe(0, 0, 0, 0, 0);
    const ServiceArray services = ServiceTable(0);
    plugin.Init(kServiceVersion, services.data(), kServiceSlots);
    ScriptedHost host;
    RunPluginBatch(plugin, host, {directory.path().c_str(), {"one.dat"}});
    plugin.Shutdown();
    ReportCallFaults(plugin, report);
  }
  if (!report.failed())
    report.Info(
        "all five exports under both names remove their arguments and keep EBX, ESI, "
        "EDI, EBP, the FPU and SSE control words and the direction flag");
}

void CheckPluginInfo(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  // 64 guard bytes on each side of the record.
  constexpr std::size_t kGuard = 64;
  constexpr std::uint8_t kGuardByte = 0xA5;
  std::array<std::uint8_t, kGuard + kInfoSize + kGuard + 1> area{};
  auto call = [&](std::uint8_t fill, std::size_t shift) {
    area.fill(kGuardByte);
    std::memset(area.data() + kGuard + shift, fill, kInfoSize);
    const std::int32_t answer = plugin.GetInfo(area.data() + kGuard + shift);
    if (answer != 0) report.Fail("ZPK_GetInfo answered " + std::to_string(answer) + ", not 0");
    for (std::size_t i = 0; i < area.size(); ++i) {
      const bool inside = i >= kGuard + shift && i < kGuard + shift + kInfoSize;
      if (!inside && area[i] != kGuardByte) {
        const auto at =
            static_cast<std::ptrdiff_t>(i) - static_cast<std::ptrdiff_t>(kGuard + shift);
        report.Fail("ZPK_GetInfo wrote outside the 32-byte PluginInfo, at offset " +
                    std::to_string(at));
        break;
      }
    }
    InfoBytes info;
    std::memcpy(info.data(), area.data() + kGuard + shift, kInfoSize);
    return info;
  };

  const InfoBytes first = call(0x00, 0);
  if (call(0xFF, 0) != first)
    report.Fail("PluginInfo depends on what the buffer held: not every byte is written");
  if (call(0x5A, 1) != first) report.Fail("PluginInfo differs at an unaligned address");

  auto word = [&](std::size_t offset) { return varlo::load_u32_le(&first[offset]); };
  struct Expected {
    std::size_t offset;
    const char* name;
    std::uint32_t value;
  };
  for (const Expected& e :
       {Expected{kInfoSizeField, "Size", 32}, Expected{kInfoVersion, "Version", 1},
        Expected{kInfoWord24, "word 24", 0x60}, Expected{kInfoWord28, "word 28", 0}}) {
    if (word(e.offset) != e.value)
      report.Fail(std::string(e.name) + " is " + std::to_string(word(e.offset)) + ", not " +
                  std::to_string(e.value));
  }
  MODULEINFO module{};
  K32GetModuleInformation(GetCurrentProcess(), static_cast<HMODULE>(plugin.module()), &module,
                          sizeof module);
  const auto image_begin = reinterpret_cast<std::uintptr_t>(module.lpBaseOfDll);
  const std::uintptr_t image_end = image_begin + module.SizeOfImage;
  struct Text {
    std::size_t offset;
    const char* name;
    const char* value;
  };
  const Text texts[] = {{kInfoPluginName, "PluginName", "VarLo"},
                        {kInfoFormatName, "FormatName", "VarLo"},
                        {kInfoFileFilter, "FileFilter", "VraLo AGE file(*.dat)|*.dat;*.age|"},
                        {kInfoTypeKey, "TypeKey", "tx/VarLo"}};
  bool texts_readable = true;
  for (const Text& t : texts) {
    const std::uint32_t address = word(t.offset);
    if (address < image_begin || address + std::strlen(t.value) + 1 > image_end) {
      report.Fail(std::string(t.name) + " at " + Hex(address) +
                  " does not lie in the DLL's own image");
      texts_readable = false;
      continue;
    }
    const std::string text = InfoText(first, t.offset);
    if (text != t.value)
      report.Fail(std::string(t.name) + " is \"" + text + "\", not \"" + t.value + "\"");
  }
  if (word(kInfoPluginName) == word(kInfoFormatName))
    report.Fail("PluginName and FormatName share one address; each needs storage of its own");

  // The same record before and after the other entry points, and through the twin name.
  const ServiceArray services = ServiceTable(0);
  plugin.Init(kServiceVersion, services.data(), kServiceSlots);
  if (call(0x00, 0) != first) report.Fail("PluginInfo changed after ZPK_Init");
  {
    const std::vector<SampleFile> files = OneFile();
    SampleDirectory directory(files);
    ScriptedHost host;
    RunPluginBatch(plugin, host, {directory.path().c_str(), {"one.dat"}});
  }
  if (call(0x00, 0) != first) report.Fail("PluginInfo changed after ZPK_Import");
  plugin.Shutdown();
  if (call(0x00, 0) != first) report.Fail("PluginInfo changed after ZPK_Shutdown");
  if (texts_readable) {
    for (const Text& t : texts)
      if (InfoText(first, t.offset) != t.value)
        report.Fail(std::string(t.name) + " text changed while the DLL was loaded");
  }
  const auto twin = reinterpret_cast<const void*>(
      GetProcAddress(static_cast<HMODULE>(plugin.module()), "_ZPK_GetInfo@4"));
  if (twin != nullptr) {
    area.fill(kGuardByte);
    const std::uint32_t words[] = {AddressWord(area.data() + kGuard)};
    plugin.CallAt(twin, Export::kGetInfo, words);
    if (std::memcmp(area.data() + kGuard, first.data(), kInfoSize) != 0)
      report.Fail("_ZPK_GetInfo@4 fills a different record than ZPK_GetInfo");
  }
  ReportCallFaults(plugin, report);
  if (!report.failed())
    report.Info(
        "32 bytes written and none beside them, the same record on every call; texts "
        "in the DLL's image");
}

void CheckProbe(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  ForbiddenPage forbidden("an address handed to ZPK_Probe, which it must not touch");
  const std::uint32_t bad = AddressWord(forbidden.address());
  struct Arguments {
    std::uint32_t a, b;
    std::int32_t c;
    std::uint32_t d, e;
  };
  const Arguments cases[] = {
      {0, 0, 0, 0, 0},
      {bad, bad, -1, bad, bad},
      {0xFFFFFFF0u, 1, std::numeric_limits<std::int32_t>::min(), 3, 0x10},
      {bad, 0, std::numeric_limits<std::int32_t>::max(), 0, bad},
  };
  InfoBytes before{};
  plugin.GetInfo(before.data());
  for (const Arguments& args : cases) {
    const std::int32_t answer = plugin.Probe(args.a, args.b, args.c, args.d, args.e);
    if (answer != 0)
      report.Fail("ZPK_Probe(" + Hex(args.a) + ", " + Hex(args.b) + ", " + std::to_string(args.c) +
                  ", ...) answered " + std::to_string(answer) + ", not 0");
  }
  InfoBytes after{};
  plugin.GetInfo(after.data());
  if (after != before) report.Fail("PluginInfo changed after ZPK_Probe");
  ReportCallFaults(plugin, report);
  if (!report.failed())
    report.Info("answers 0 for null, inaccessible and arbitrary arguments and touches none");
}

void CheckInitRules(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  const std::vector<SampleFile> files = OneFile();
  SampleDirectory directory(files);
  ForbiddenPage never_read("a service array that ZPK_Init should have refused without reading");

  // Arrays that end right before an inaccessible page, so reading past them faults.
  auto guarded_array = [](int table, std::size_t entries, const std::string& what) {
    auto block = std::make_unique<GuardedBlock>(
        entries * 4, "past the " + std::to_string(entries) + " entries of " + what);
    const ServiceArray services = ServiceTable(table);
    std::memcpy(block->data(), services.data(), entries * 4);
    return block;
  };
  const auto array12 = guarded_array(1, 12, "a 12-entry service array");
  const auto array19 = guarded_array(2, 19, "a service array given with count 1000");
  const auto array19b = guarded_array(0, 19, "a 19-entry service array");

  struct Step {
    std::int32_t version;
    const void* array;
    std::int32_t count;
    std::int32_t answer;
    int table;  // whose services the next batch must call; -1: none at all
    const char* what;
  };
  const Step steps[] = {
      {0, never_read.address(), 19, 1, -1, "version 0"},
      {2, never_read.address(), 19, 1, -1, "version 2"},
      {1, never_read.address(), 11, 1, -1, "count 11"},
      {1, never_read.address(), 0, 1, -1, "count 0"},
      {1, never_read.address(), -1, 1, -1, "count -1"},
      {1, array12->data(), 12, 0, 1, "count 12"},
      {2, never_read.address(), 19, 1, 1, "version 2 after an accepted call"},
      {1, array19->data(), 1000, 0, 2, "count 1000"},
      {1, never_read.address(), 11, 1, 2, "count 11 after an accepted call"},
      {1, array19b->data(), 19, 0, 0, "count 19"},
  };
  for (const Step& step : steps) {
    const std::int32_t answer = plugin.Init(step.version, step.array, step.count);
    if (answer != step.answer)
      report.Fail(std::string("ZPK_Init with ") + step.what + " answered " +
                  std::to_string(answer) + ", not " + std::to_string(step.answer));
    ScriptedHost host;
    const std::int32_t import_answer =
        RunPluginBatch(plugin, host, {directory.path().c_str(), {"one.dat"}});
    std::size_t service_calls = 0;
    bool wrong_table = false;
    for (const HostEvent& event : host.events()) {
      if (event.table < 0) continue;
      ++service_calls;
      if (event.table != step.table) wrong_table = true;
    }
    if (step.table < 0 && (service_calls > 0 || import_answer != 1)) {
      report.Fail(std::string("after ZPK_Init with ") + step.what +
                  " and nothing bound, ZPK_Import answered " + std::to_string(import_answer) +
                  " and made " + DescribeEvents(host.events()));
    } else if (step.table >= 0 && (wrong_table || service_calls == 0)) {
      report.Fail(std::string("after ZPK_Init with ") + step.what +
                  ", the batch should use table " + std::to_string(step.table) + ": " +
                  (service_calls == 0 ? "no service was called" : TablesUsed(host.events())));
    }
  }
  ReportCallFaults(plugin, report);
  if (!report.failed())
    report.Info(
        "version 0/2 and counts 11, 0, -1 refused without reading the array; 12, 19, "
        "1000 accepted reading at most 19; a refused call keeps the slots");
}

void CheckShutdown(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  InfoBytes before{};
  plugin.GetInfo(before.data());
  plugin.Shutdown();
  plugin.Shutdown();
  InfoBytes after{};
  plugin.GetInfo(after.data());
  if (after != before) report.Fail("PluginInfo changed after ZPK_Shutdown before any batch");

  const std::vector<SampleFile> files = OneFile();
  SampleDirectory directory(files);
  const ServiceArray services = ServiceTable(0);
  if (plugin.Init(kServiceVersion, services.data(), kServiceSlots) != 0)
    report.Fail("ZPK_Init refused 19 services after ZPK_Shutdown");
  auto progress_calls = [](const ScriptedHost& host) {
    return std::count_if(host.events().begin(), host.events().end(),
                         [](const HostEvent& e) { return e.what.rfind("Progress", 0) == 0; });
  };
  struct Step {
    bool shutdown_first;
    bool with_callback;
    long progress;  // reports expected in the batch
    const char* what;
  };
  const Step steps[] = {
      {false, true, 1, "a batch after Shutdown, ZPK_Init and a request with a callback"},
      {true, false, 0, "a batch without a callback after Shutdown"},
      {true, true, 1, "a batch with a callback after two Shutdowns"},
      {false, false, 0, "a batch without a callback after one with a callback"},
  };
  for (const Step& step : steps) {
    if (step.shutdown_first) {
      plugin.Shutdown();
      plugin.Shutdown();
    }
    ScriptedHost host;
    const std::int32_t answer = RunPluginBatch(
        plugin, host, {directory.path().c_str(), {"one.dat"}, step.with_callback, true});
    if (answer != 0 || progress_calls(host) != step.progress)
      report.Fail(std::string(step.what) + " gave " + DescribeEvents(host.events()));
  }
  ReportCallFaults(plugin, report);
  if (!report.failed())
    report.Info(
        "Shutdown twice and before any batch changes nothing; batches afterwards report "
        "progress exactly when their request names a callback");
}

void CheckImportBeforeInit(const CheckContext& context, CheckReport& report) {
  const std::vector<SampleFile> files = OneFile();
  SampleDirectory directory(files);
  const ServiceArray services = ServiceTable(0);
  struct Case {
    const char* when;
    bool shutdown_first;
    bool bound_in_earlier_load;
  };
  const Case cases[] = {
      {"on a fresh load", false, false},
      {"after only ZPK_Shutdown", true, false},
      // The state is zeroed at every load: what an earlier load bound must be gone, or the
      // plug-in would call a host that may no longer exist.
      {"after an earlier load was bound, ran a batch and was unloaded", false, true},
  };
  for (const Case& c : cases) {
    PluginLibrary plugin;
    if (c.bound_in_earlier_load) {
      if (!LoadForCheck(plugin, context, report)) return;
      plugin.Init(kServiceVersion, services.data(), kServiceSlots);
      ScriptedHost earlier;
      RunPluginBatch(plugin, earlier, {directory.path().c_str(), {"one.dat"}});
      ReportCallFaults(plugin, report);
      plugin.Unload();
    }
    if (!LoadForCheck(plugin, context, report)) return;
    if (c.shutdown_first) plugin.Shutdown();
    ScriptedHost host;
    const std::int32_t answer =
        RunPluginBatch(plugin, host, {directory.path().c_str(), {"one.dat"}});
    if (answer != 1)
      report.Fail(std::string("ZPK_Import ") + c.when + " answered " + std::to_string(answer) +
                  ", not 1");
    std::vector<HostEvent> calls;
    for (const HostEvent& event : host.events())
      if (event.what.rfind("answer", 0) != 0 && event.what != "ResultOut untouched")
        calls.push_back(event);
    if (!calls.empty())
      report.Fail(std::string("ZPK_Import ") + c.when + ", with nothing bound, made " +
                  DescribeEvents(calls));
    ReportCallFaults(plugin, report);
  }
  if (!report.failed())
    report.Info(
        "answers 1, calls no service and no callback, leaves ResultOut alone, also "
        "after an unload and a fresh load");
}

}  // namespace zpkhost
