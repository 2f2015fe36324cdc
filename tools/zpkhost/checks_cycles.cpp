// Repeated use must not make the process grow: loading and unloading the DLL, and
// Init/Import/Shutdown cycles within one load. Handles, heap bytes and private memory are
// measured after N cycles and again after 2N: the growth between the two is what every
// further cycle costs, whatever the first cycles left behind once (the runtime's state, a
// heap's first segments).
#include <windows.h>

#include <cstdio>
#include <functional>

#include "boundary_files.hpp"
#include "checks.hpp"
#include "host_services.hpp"
#include "process_usage.hpp"

namespace zpkhost {
namespace {

// N: the cycles before the first measurement, and again before the second.
constexpr int kCycles = 100;

// Allowed growth between the two measurements, over those N cycles.
struct Tolerance {
  std::int64_t handles, heap_bytes, private_bytes;
};
// Within one load nothing may grow.
constexpr Tolerance kImportTolerance = {3, 16 * 1024, 512 * 1024};
// A DLL that links the C++ runtime statically leaves a little behind on every unload that
// no code of the plug-in can return: with this toolchain two handles (the threads library's
// record of the loading thread, a thread handle and an event) and about 350 heap bytes. Half
// a handle more per cycle would be the plug-in's own.
constexpr Tolerance kLoadTolerance = {kCycles * 5 / 2, kCycles * 1024, kCycles * 16 * 1024};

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

std::string Growth(std::int64_t was, std::int64_t is) {
  return (is >= was ? "+" : "") + std::to_string(is - was);
}

// Runs N cycles, measures, runs N more and measures again; reports growth beyond the
// tolerance between the two measurements. False when a cycle could not run.
bool MeasureSlope(const std::function<bool()>& cycle, const std::string& what,
                  const Tolerance& tolerance, CheckReport& report) {
  // Each cycle is announced before it runs, so that a cycle the plug-in hangs in is named.
  int next = 1;
  auto run_cycles = [&]() {
    for (int i = 0; i < kCycles; ++i, ++next) {
      report.Progress("cycle " + std::to_string(next) + " of " + std::to_string(2 * kCycles) +
                      " (" + what + ")");
      if (!cycle()) return false;
    }
    return true;
  };
  // The measurement announces itself too: it can take longer than a cycle.
  int steps = 0;
  auto measuring = [&]() {
    report.Progress("measuring the process after cycle " + std::to_string(next - 1) + ", step " +
                    std::to_string(++steps));
  };
  if (!run_cycles()) return false;
  const ProcessUsage before = MeasureProcessUsage(measuring);
  if (!run_cycles()) return false;
  steps = 0;
  const ProcessUsage after = MeasureProcessUsage(measuring);
  const std::string cycles =
      what + ", cycles " + std::to_string(kCycles + 1) + " to " + std::to_string(2 * kCycles);
  bool grew = false;
  auto check = [&](const char* name, std::int64_t was, std::int64_t is, std::int64_t allowed,
                   const char* unit) {
    if (is - was <= allowed) return;
    grew = true;
    char per_cycle[32];
    std::snprintf(per_cycle, sizeof per_cycle, "%.1f",
                  static_cast<double>(is - was) / static_cast<double>(kCycles));
    report.Fail(std::string(name) + " grew from " + std::to_string(was) + " to " +
                std::to_string(is) + unit + " over " + cycles + ", " + per_cycle + unit +
                " per cycle (allowed: " + std::to_string(allowed) + unit + " over these " +
                std::to_string(kCycles) + ")");
  };
  check("open handles", before.handles, after.handles, tolerance.handles, "");
  check("heap in use", before.heap_bytes, after.heap_bytes, tolerance.heap_bytes, " bytes");
  check("private memory", before.private_bytes, after.private_bytes, tolerance.private_bytes,
        " bytes");
  if (!grew)
    report.Info(cycles + ": handles " + Growth(before.handles, after.handles) + ", heap " +
                Growth(before.heap_bytes, after.heap_bytes) + " bytes, private memory " +
                Growth(before.private_bytes, after.private_bytes) + " bytes (allowed: " +
                std::to_string(tolerance.handles) + ", " + std::to_string(tolerance.heap_bytes) +
                ", " + std::to_string(tolerance.private_bytes) + ")");
  return true;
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
  if (!MeasureSlope(cycle, "load/unload", kLoadTolerance, report)) return;
  ReportCallFaults(plugin, report);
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
    return true;
  };
  MeasureSlope(cycle, "Init/Import/Shutdown over " + std::to_string(files.size()) + " files",
               kImportTolerance, report);
  SetActiveServiceHost(nullptr);
  if (services.frames == 0) report.Fail("the batches delivered no samples");
  if (services.unexpected > 0)
    report.Fail("the plug-in called services it has no use for, " +
                std::to_string(services.unexpected) + " times");
  ReportCallFaults(plugin, report);
}

}  // namespace zpkhost
