// The validator's checks. Each runs in a process of its own (zpkhost validate --check
// NAME), writes fail:/info: lines and ends; a crash or a hang of the plug-in is reported by
// the validator that started it.
#pragma once

#include <span>
#include <string>

#include "check_report.hpp"
#include "host_services.hpp"
#include "plugin_library.hpp"

namespace zpkhost {

struct CheckContext {
  std::string plugin_path;
  int first_case = 0;  // the case to start from; the earlier ones ran in an earlier process
};

using CheckFunction = void (*)(const CheckContext& context, CheckReport& report);

struct CheckSpec {
  const char* name;
  const char* about;
  CheckFunction run;
};

std::span<const CheckSpec> AllChecks();

// The checks, by group.
void CheckExports(const CheckContext& context, CheckReport& report);
void CheckVersionResource(const CheckContext& context, CheckReport& report);
void CheckStackBalance(const CheckContext& context, CheckReport& report);
void CheckPluginInfo(const CheckContext& context, CheckReport& report);
void CheckProbe(const CheckContext& context, CheckReport& report);
void CheckInitRules(const CheckContext& context, CheckReport& report);
void CheckShutdown(const CheckContext& context, CheckReport& report);
void CheckImportBeforeInit(const CheckContext& context, CheckReport& report);
void CheckBatch(const CheckContext& context, CheckReport& report);
void CheckDirectoryForms(const CheckContext& context, CheckReport& report);
void CheckHostPointers(const CheckContext& context, CheckReport& report);
void CheckLoadCycles(const CheckContext& context, CheckReport& report);
void CheckImportCycles(const CheckContext& context, CheckReport& report);

// Loads the plug-in for a check; a failure is reported.
bool LoadForCheck(PluginLibrary& plugin, const CheckContext& context, CheckReport& report,
                  ExportNames names = ExportNames::kPlain);
// Binds the host's 19 services of `services`, which the caller keeps for the check's
// length, as a host does before its batches; a refusal is reported.
bool BindServices(PluginLibrary& plugin, const ServiceArray& services, CheckReport& report);
// Reports every calling-convention fault the calls so far showed, and forgets them.
void ReportCallFaults(PluginLibrary& plugin, CheckReport& report);

}  // namespace zpkhost
