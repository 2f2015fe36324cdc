// Checks of the entry points one by one: the calling convention, Probe, the Init rules,
// Shutdown, and Import before any Init.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "batch_runs.hpp"
#include "checks.hpp"
#include "common/text_format.hpp"
#include "guard_memory.hpp"
#include "sample_files.hpp"

namespace zpkhost {
namespace {

using varlo::text::HexText;

// One call of ZPK_Init and what the batch after it must show.
struct InitStep {
  std::int32_t version;
  // May point at a page that faults on reading, for the steps in which ZPK_Init has to refuse
  // before it looks at the array.
  const void* array;
  std::int32_t count;
  std::int32_t answer;
  int table;  // whose services the next batch must call; -1: none at all
  const char* what;
};

// Lists the service calls in order with the table each one reached, leaving out progress reports
// and other events. The text is empty when no service was called.
std::string TablesUsed(const std::vector<HostEvent>& events) {
  std::string text;
  for (const HostEvent& event : events)
    if (IsServiceCall(event))
      text += (text.empty() ? "" : ", ") + Describe(event) + " from table " +
              std::to_string(event.table);
  return text;
}

// The batch after an Init step must reach exactly the table the step leaves bound, or,
// with nothing bound, no service at all and answer 1.
void CheckServicesAfterInit(const InitStep& step, const std::vector<HostEvent>& events,
                            std::int32_t import_answer, CheckReport& report) {
  // Two facts decide the outcome: whether any service was called, and whether each call landed in
  // the expected table. One stray call is enough to fail the batch.
  std::size_t service_calls = 0;
  bool wrong_table = false;
  for (const HostEvent& event : events) {
    if (!IsServiceCall(event)) continue;
    ++service_calls;
    if (event.table != step.table) wrong_table = true;
  }
  // With nothing bound, silence alone is not enough: the import must also answer 1, so a plug-in
  // that quietly reports success fails here.
  if (step.table < 0 && (service_calls > 0 || import_answer != 1)) {
    report.Fail(std::string("after ZPK_Init with ") + step.what +
                " and nothing bound, ZPK_Import answered " + std::to_string(import_answer) +
                " and made " + DescribeEvents(events));
  } else if (step.table >= 0 && (wrong_table || service_calls == 0)) {
    // A batch that calls no service fails as well, since it proves nothing about which table is
    // bound.
    report.Fail(std::string("after ZPK_Init with ") + step.what + ", the batch should use table " +
                std::to_string(step.table) + ": " +
                (service_calls == 0 ? "no service was called" : TablesUsed(events)));
  }
}

}  // namespace

bool LoadForCheck(PluginLibrary& plugin, const CheckContext& context, CheckReport& report,
                  ExportNames names) {
  std::string error;
  if (plugin.Load(context.plugin_path, error, names)) return true;
  report.Fail(error);
  return false;
}

bool BindServices(PluginLibrary& plugin, const ServiceArray& services, CheckReport& report) {
  // An answer of 0 means accepted; any other value counts as a refusal.
  if (plugin.Init(kServiceVersion, services.data(), kServiceSlots) == 0) return true;
  report.Fail("ZPK_Init refused 19 services");
  return false;
}

void ReportCallFaults(PluginLibrary& plugin, CheckReport& report) {
  for (const std::string& fault : plugin.call_faults()) report.Fail(fault);
  // CheckImportBeforeInit reports twice on the same PluginLibrary, once for each load, and faults
  // left in the list could then be printed again under the second load.
  plugin.clear_call_faults();
}

// Calls all five exports once under each set of names and ignores their answers. Only the
// calling-convention faults that PluginLibrary records around the calls matter here; the answers
// are judged by the other checks.
void CheckStackBalance(const CheckContext& context, CheckReport& report) {
  const std::vector<SampleFile> files = OneFile();
  SampleDirectory directory(files);
  for (const ExportNames names : {ExportNames::kPlain, ExportNames::kDecorated}) {
    PluginLibrary plugin;
    if (!LoadForCheck(plugin, context, report, names)) return;
    InfoBytes info{};
    plugin.GetInfo(info.data());
    plugin.Probe(0, 0, 0, 0, 0);
    const ServiceArray services = ServiceTable(0);
    plugin.Init(kServiceVersion, services.data(), kServiceSlots);
    ScriptedHost host;
    // A batch with a real file makes the plug-in call back into the host, so the registers and
    // control words are also compared after an import that did some work.
    RunPluginBatch(plugin, host, {directory.path().c_str(), {"one.dat"}});
    plugin.Shutdown();
    ReportCallFaults(plugin, report);
  }
  if (!report.failed())
    report.Info(
        "all five exports under both names remove their arguments and keep EBX, ESI, "
        "EDI, EBP, the FPU and SSE control words and the direction flag");
}

void CheckProbe(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  // No line below tests for a touch. Touching the page ends the process with kGuardTouched, and
  // the parent reports it from that status.
  ForbiddenPage forbidden("an address handed to ZPK_Probe, which it must not touch");
  const std::uint32_t bad = AddressWord(forbidden.address());
  struct Arguments {
    std::uint32_t a, b;
    std::int32_t c;
    std::uint32_t d, e;
  };
  // The inaccessible address goes into every unsigned argument at once and then into the first and
  // last only, while the signed one runs through -1 and both ends of its range.
  const Arguments cases[] = {
      {0, 0, 0, 0, 0},
      {bad, bad, -1, bad, bad},
      {0xFFFFFFF0u, 1, std::numeric_limits<std::int32_t>::min(), 3, 0x10},
      {bad, 0, std::numeric_limits<std::int32_t>::max(), 0, bad},
  };
  // Starting from zeros makes the comparison fair: bytes that GetInfo leaves unwritten are equal
  // in both copies.
  InfoBytes before{};
  plugin.GetInfo(before.data());
  for (const Arguments& args : cases) {
    const std::int32_t answer = plugin.Probe(args.a, args.b, args.c, args.d, args.e);
    if (answer != 0)
      report.Fail("ZPK_Probe(" + HexText(args.a) + ", " + HexText(args.b) + ", " +
                  std::to_string(args.c) + ", ...) answered " + std::to_string(answer) + ", not 0");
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
  // Handed over in every step that must be refused, so a plug-in that reads the array before it
  // checks version and count ends the process instead of passing.
  ForbiddenPage never_read("a service array that ZPK_Init should have refused without reading");

  // Arrays that end right before an inaccessible page, so reading past them faults.
  auto guarded_array = [](int table, std::size_t entries, const std::string& what) {
    // An entry is a 4-byte pointer, so 12 entries take 48 bytes and reading a thirteenth runs into
    // the inaccessible page.
    auto block = std::make_unique<GuardedBlock>(
        entries * 4, "past the " + std::to_string(entries) + " entries of " + what);
    // Each array is filled from a table with its own number. The events of the following batch
    // carry that number, which is how a step learns whose services were called.
    const ServiceArray services = ServiceTable(table);
    std::memcpy(block->data(), services.data(), entries * 4);
    return block;
  };
  const auto array12 = guarded_array(1, 12, "a 12-entry service array");
  // Holds 19 entries although the step announces 1000, so a plug-in that believes the count faults
  // at the twentieth.
  const auto array19 = guarded_array(2, 19, "a service array given with count 1000");
  const auto array19b = guarded_array(0, 19, "a 19-entry service array");

  // The steps form one sequence on one load and cannot be reordered freely. The first five leave
  // nothing bound, count 12 binds table 1, the refused version 2 must keep it, count 1000 moves to
  // table 2, count 11 must keep that, and count 19 ends on table 0.
  const InitStep steps[] = {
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
  for (const InitStep& step : steps) {
    const std::int32_t answer = plugin.Init(step.version, step.array, step.count);
    if (answer != step.answer)
      report.Fail(std::string("ZPK_Init with ") + step.what + " answered " +
                  std::to_string(answer) + ", not " + std::to_string(step.answer));
    // A batch follows refused steps too, because only a batch shows whether a refusal disturbed
    // the table bound before it.
    ScriptedHost host;
    const std::int32_t import_answer =
        RunPluginBatch(plugin, host, {directory.path().c_str(), {"one.dat"}});
    CheckServicesAfterInit(step, host.events(), import_answer, report);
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
  // Called twice with nothing bound and no batch run, so Shutdown must cope with having nothing to
  // undo.
  plugin.Shutdown();
  plugin.Shutdown();
  InfoBytes after{};
  plugin.GetInfo(after.data());
  if (after != before) report.Fail("PluginInfo changed after ZPK_Shutdown before any batch");

  const std::vector<SampleFile> files = OneFile();
  SampleDirectory directory(files);
  const ServiceArray services = ServiceTable(0);
  // The only ZPK_Init in this check. The steps below shut down again without a new one and still
  // expect the import to answer 0, which shows that the services stay bound across a Shutdown.
  if (plugin.Init(kServiceVersion, services.data(), kServiceSlots) != 0)
    report.Fail("ZPK_Init refused 19 services after ZPK_Shutdown");
  auto progress_calls = [](const ScriptedHost& host) {
    return std::count_if(host.events().begin(), host.events().end(),
                         [](const HostEvent& e) { return e.kind == EventKind::kProgress; });
  };
  struct Step {
    bool shutdown_first;
    bool with_callback;
    // The batch has one file, so a request with a callback yields exactly one report and a request
    // without one yields none.
    long progress;  // reports expected in the batch
    const char* what;
  };
  // The order matters for the last step: it follows a batch with a callback and no Shutdown in
  // between, so a plug-in that remembers the callback of the previous request would report
  // progress here.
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
    // Both conditions are needed: a correct number of reports can hide a refused import, and an
    // answer of 0 says nothing about the callback.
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
  // Used only by the case with an earlier load; in the others no table is ever handed to the
  // plug-in.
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
    // The first of two loads on the same PluginLibrary object. It runs a whole batch, so the
    // services are not only bound but have been used before the module goes away.
    if (c.bound_in_earlier_load) {
      if (!LoadForCheck(plugin, context, report)) return;
      plugin.Init(kServiceVersion, services.data(), kServiceSlots);
      ScriptedHost earlier;
      RunPluginBatch(plugin, earlier, {directory.path().c_str(), {"one.dat"}});
      ReportCallFaults(plugin, report);
      // Has to come before the second load: Windows gives a module fresh data only once its last
      // reference is gone, and without the unload the earlier bindings would still be there.
      plugin.Unload();
    }
    if (!LoadForCheck(plugin, context, report)) return;
    if (c.shutdown_first) plugin.Shutdown();
    ScriptedHost host;
    const std::int32_t answer =
        RunPluginBatch(plugin, host, {directory.path().c_str(), {"one.dat"}});
    // 1 is the answer required of an import with no services bound, the same one CheckInitRules
    // expects after a refused first ZPK_Init.
    if (answer != 1)
      report.Fail(std::string("ZPK_Import ") + c.when + " answered " + std::to_string(answer) +
                  ", not 1");
    // The import's answer and the note that ResultOut was left alone are expected in the event
    // list and are dropped here. Whatever remains, be it a service call, a progress report or
    // another event, is a failure.
    std::vector<HostEvent> calls;
    for (const HostEvent& event : host.events())
      if (event.kind != EventKind::kAnswer && event.kind != EventKind::kResultOutUntouched)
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
