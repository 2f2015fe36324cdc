// A batch over files of every kind, under hosts that accept, refuse and stop, compared
// call by call and byte by byte with what the portable core does for the same files.
#include <string>

#include "batch_runs.hpp"
#include "checks.hpp"
#include "sample_files.hpp"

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

}  // namespace

void CheckBatch(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  const std::vector<SampleFile> files = ValidationFiles();
  SampleDirectory directory(files);
  if (!directory.ok()) {
    report.Fail("the validator cannot write its sample files in " + directory.path());
    return;
  }
  // The file list as a host might send it: empty, blank and null entries among the names,
  // one name with trailing blanks.
  std::vector<std::string> names;
  for (const SampleFile& file : files) names.push_back(file.name);
  names.insert(names.begin() + 2, "");
  names.insert(names.begin() + 4, "   ");
  for (std::string& name : names)
    if (name == "int24-16ch.dat") name += "  ";
  std::vector<const char*> entries;
  for (const std::string& name : names) entries.push_back(name.c_str());
  entries.insert(entries.begin() + 3, nullptr);

  const ServiceArray services = ServiceTable(0);
  if (plugin.Init(kServiceVersion, services.data(), kServiceSlots) != 0) {
    report.Fail("ZPK_Init refused 19 services");
    return;
  }
  varlo::plugin::BatchImporter core;
  std::size_t compared = 0;
  for (const Scenario& scenario : Scenarios()) {
    const BatchSpec spec{directory.path().c_str(), entries, scenario.with_callback,
                         scenario.with_result_out};
    ScriptedHost from_plugin(scenario.script);
    ScriptedHost from_core(scenario.script);
    RunPluginBatch(plugin, from_plugin, spec);
    RunCoreBatch(core, from_core, spec);
    const std::string difference = FirstDifference(from_plugin.events(), from_core.events());
    if (!difference.empty()) report.Fail(std::string(scenario.what) + ": " + difference);
    for (const std::string& fault : from_plugin.faults())
      report.Fail(std::string(scenario.what) + ": " + fault);
    compared += from_plugin.events().size();
  }
  ReportCallFaults(plugin, report);
  if (!report.failed())
    report.Info(std::to_string(Scenarios().size()) + " batches over " +
                std::to_string(files.size()) + " files, " + std::to_string(compared) +
                " host calls identical to the portable core's, headers and samples byte for byte");
}

}  // namespace zpkhost
