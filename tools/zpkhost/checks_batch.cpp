// Batches compared call by call and byte by byte with the conversion core built into
// zpkhost: every file of the boundary table in a batch of its own, all of them in one
// batch, and a few files of every kind under hosts that accept, refuse and stop.
//
// The core is the right reference for another author's plug-in. For this project's own
// plug-in, which is built from the same core, it is a comparison with itself: a fault of
// the shared core passes here and must be caught by the core's own tests.
#include <string>

#include "batch_runs.hpp"
#include "boundary_files.hpp"
#include "checks.hpp"

namespace zpkhost {
namespace {

struct Scenario {
  const char* what;
  HostScript script;
  bool with_callback = true;
  bool with_result_out = true;
};

std::vector<Scenario> Scenarios() {
  std::vector<Scenario> scenarios;
  HostScript names;
  names.names[1] = "first record";
  names.names[2] = std::string(200, 'N');  // the plug-in keeps 128 characters of it
  names.names[3] = "";                     // the host writes no name at all
  names.names[4] = "trailing blanks   ";
  scenarios.push_back({"a host that accepts everything", names});

  HostScript refuse_record;
  refuse_record.create_answers[2] = 1;
  scenarios.push_back({"CreateRecord refused for the second record", refuse_record});

  HostScript refuse_samples;
  refuse_samples.write_answers[{1, 1}] = 1;
  scenarios.push_back({"WriteSamples refused for the first block", refuse_samples});

  HostScript refuse_last;
  refuse_last.write_answers[{1, 3}] = 7;
  scenarios.push_back({"WriteSamples refused for the last block of a file", refuse_last});

  HostScript stop;
  stop.progress_answers[2] = 5;
  scenarios.push_back({"the callback stops the batch at the second report", stop});

  HostScript stop_at_once;
  stop_at_once.progress_answers[1] = -1;
  scenarios.push_back({"the callback answers -1 at the first report", stop_at_once});

  scenarios.push_back({"a request without callback and ResultOut", {}, false, false});
  scenarios.push_back({"a request with ResultOut only", {}, false, true});
  return scenarios;
}

// The scenario files' names as a host might send them: empty, blank and null entries among
// them, one name with trailing blanks.
struct ScenarioNames {
  explicit ScenarioNames(const std::vector<SampleFile>& files) {
    for (const SampleFile& file : files)
      texts.push_back(file.name == kScenarioNameWithBlanks ? file.name + "  " : file.name);
    texts.insert(texts.begin() + 2, "");
    texts.insert(texts.begin() + 4, "   ");
    for (const std::string& text : texts) entries.push_back(text.c_str());
    entries.insert(entries.begin() + 3, nullptr);
  }
  std::vector<std::string> texts;
  std::vector<const char*> entries;
};

// Runs one batch through the plug-in and through the core under the same script and
// reports where they part; answers the host calls compared.
std::size_t Compare(PluginLibrary& plugin, varlo::plugin::BatchImporter& core,
                    const std::string& what, const BatchSpec& spec, const HostScript& script,
                    CheckReport& report) {
  ScriptedHost from_plugin(script);
  ScriptedHost from_core(script);
  RunPluginBatch(plugin, from_plugin, spec);
  RunCoreBatch(core, from_core, spec);
  const std::string difference = FirstDifference(from_plugin.events(), from_core.events());
  if (!difference.empty()) report.Fail(what + ": " + difference);
  for (const std::string& fault : from_plugin.faults()) report.Fail(what + ": " + fault);
  return from_plugin.events().size();
}

}  // namespace

void CheckBatch(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  const std::vector<SampleFile> files = BoundaryFiles();
  SampleDirectory directory(files);
  if (!directory.ok()) {
    report.Fail("the validator cannot write its sample files in " + directory.path());
    return;
  }
  const ServiceArray services = ServiceTable(0);
  if (!BindServices(plugin, services, report)) return;
  const char* const base = directory.path().c_str();
  varlo::plugin::BatchImporter core;
  CaseRunner cases(context.first_case);
  std::size_t compared = 0;
  std::vector<const char*> every_name;
  for (const SampleFile& file : files) {
    every_name.push_back(file.name.c_str());
    const std::string what = file.name + " (" + file.about + ")";
    if (cases.Begin(what))
      compared += Compare(plugin, core, what, {base, {file.name.c_str()}}, {}, report);
  }
  if (cases.Begin("every boundary file in one batch"))
    compared +=
        Compare(plugin, core, "every boundary file in one batch", {base, every_name}, {}, report);
  const ScenarioNames names(ScenarioFiles());
  const std::vector<Scenario> scenarios = Scenarios();
  for (const Scenario& scenario : scenarios) {
    if (!cases.Begin(scenario.what)) continue;
    compared += Compare(plugin, core, scenario.what,
                        {base, names.entries, scenario.with_callback, scenario.with_result_out},
                        scenario.script, report);
  }
  ReportCallFaults(plugin, report);
  if (!report.failed())
    report.Info(std::to_string(files.size()) + " boundary files alone and together, " +
                std::to_string(scenarios.size()) + " host scenarios: " + std::to_string(compared) +
                " host calls identical to the core's, headers and samples byte for byte, "
                "every request and its texts unchanged");
}

}  // namespace zpkhost
