// Repeated use must not make the process grow: loading and unloading the DLL, and
// Init/Import/Shutdown cycles within one load. Handles, heap bytes and private memory are
// measured after a warm-up and again after many cycles.
#include <windows.h>

#include "boundary_files.hpp"
#include "checks.hpp"
#include "host_services.hpp"
#include "process_usage.hpp"

namespace zpkhost {
namespace {

constexpr int kWarmUpCycles = 20;
constexpr int kCycles = 300;

struct Tolerance {
  std::int64_t handles, heap_bytes, private_bytes;
};
// Within one load nothing may grow: a handle or 60 bytes per cycle exceeds this.
constexpr Tolerance kImportTolerance = {3, 16 * 1024, 512 * 1024};
// A DLL that links the C++ runtime statically leaves a little behind on every unload that
// no code of the plug-in can return (the runtime's per-load mutexes and thread record:
// two handles and a few hundred bytes with this toolchain); more than that per cycle is the
// plug-in's own leak.
constexpr Tolerance kLoadTolerancePerCycle = {2, 1024, 16 * 1024};

// A host that only counts, so that the host itself allocates nothing while measured.
class CountingServices final : public ServiceHost {
 public:
  void BeginBatch(int) override { ++calls; }
  std::int32_t CreateRecord(int, std::uint8_t*, char* name) override {
    ++calls;
    name[0] = 'r';
    return 0;
  }
  std::int32_t WriteSamples(int, const float*, std::int32_t, std::int32_t count) override {
    ++calls;
    frames += count;
    return 0;
  }
  void EndBatch(int) override { ++calls; }
  std::int32_t BatchResult(int) override {
    ++calls;
    return 0;
  }
  void UnexpectedCall(int, std::int32_t) override { ++unexpected; }

  std::int64_t calls = 0, frames = 0, unexpected = 0;
};

std::int32_t ZPK_HOST_CDECL CountingProgress(std::int32_t, const char*, void* user_data) {
  ++*static_cast<std::int64_t*>(user_data);
  return 0;
}

void Compare(const ProcessUsage& before, const ProcessUsage& after, const std::string& cycles,
             const Tolerance& tolerance, CheckReport& report) {
  auto check = [&](const char* what, std::int64_t was, std::int64_t is, std::int64_t allowed,
                   const char* unit) {
    if (is - was > allowed)
      report.Fail(std::string(what) + " grew from " + std::to_string(was) + " to " +
                  std::to_string(is) + unit + " over " + cycles + ", " +
                  std::to_string((is - was) / kCycles) + unit +
                  " per cycle (allowed: " + std::to_string(allowed) + unit + " in all)");
  };
  check("open handles", before.handles, after.handles, tolerance.handles, "");
  check("heap in use", before.heap_bytes, after.heap_bytes, tolerance.heap_bytes, " bytes");
  check("private memory", before.private_bytes, after.private_bytes, tolerance.private_bytes,
        " bytes");
  auto growth = [](std::int64_t was, std::int64_t is) {
    return (is >= was ? "+" : "") + std::to_string(is - was);
  };
  if (!report.failed())
    report.Info(cycles + ": handles " + growth(before.handles, after.handles) + ", heap " +
                growth(before.heap_bytes, after.heap_bytes) + " bytes, private memory " +
                growth(before.private_bytes, after.private_bytes) + " bytes (allowed: " +
                std::to_string(tolerance.handles) + ", " + std::to_string(tolerance.heap_bytes) +
                ", " + std::to_string(tolerance.private_bytes) + ")");
}

}  // namespace

void CheckLoadCycles(const CheckContext& context, CheckReport& report) {
  const ServiceArray services = ServiceTable(0);
  PluginLibrary plugin;
  auto cycle = [&]() {
    if (!LoadForCheck(plugin, context, report)) return false;
    InfoBytes info{};
    plugin.GetInfo(info.data());
    plugin.Init(kServiceVersion, services.data(), kServiceSlots);
    plugin.Shutdown();
    plugin.Unload();
    return true;
  };
  for (int i = 0; i < kWarmUpCycles; ++i)
    if (!cycle()) return;
  const ProcessUsage before = MeasureProcessUsage();
  for (int i = 0; i < kCycles; ++i)
    if (!cycle()) return;
  const ProcessUsage after = MeasureProcessUsage();
  ReportCallFaults(plugin, report);
  const Tolerance allowed = {kLoadTolerancePerCycle.handles * kCycles,
                             kLoadTolerancePerCycle.heap_bytes * kCycles,
                             kLoadTolerancePerCycle.private_bytes * kCycles};
  Compare(before, after, std::to_string(kCycles) + " load/unload cycles", allowed, report);
}

void CheckImportCycles(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  std::vector<SampleFile> files = ScenarioFiles();
  SampleDirectory directory(files);
  std::vector<const char*> names;
  for (const SampleFile& file : files) names.push_back(file.name.c_str());

  CountingServices services;
  std::int64_t reports = 0;
  std::int32_t result = 0;
  ImportRequestImage request;
  request.set_directory(directory.path().c_str());
  request.set_files(names.data(), static_cast<std::int32_t>(names.size()));
  request.set_callback(&CountingProgress, &reports);
  request.set_result_out(&result);
  const ServiceArray table = ServiceTable(0);
  SetActiveServiceHost(&services);
  auto cycle = [&]() {
    plugin.Init(kServiceVersion, table.data(), kServiceSlots);
    plugin.Import(request.data());
    plugin.Shutdown();
  };
  for (int i = 0; i < kWarmUpCycles; ++i) cycle();
  const ProcessUsage before = MeasureProcessUsage();
  for (int i = 0; i < kCycles; ++i) cycle();
  const ProcessUsage after = MeasureProcessUsage();
  SetActiveServiceHost(nullptr);
  if (services.frames == 0) report.Fail("the batches delivered no samples");
  if (services.unexpected > 0)
    report.Fail("the plug-in called services it has no use for, " +
                std::to_string(services.unexpected) + " times");
  ReportCallFaults(plugin, report);
  Compare(before, after,
          std::to_string(kCycles) + " Init/Import/Shutdown cycles over " +
              std::to_string(files.size()) + " files",
          kImportTolerance, report);
}

}  // namespace zpkhost
