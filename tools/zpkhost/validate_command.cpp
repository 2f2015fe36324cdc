/*
 * Runs the plug-in checks and reports how many passed. Without --check, RunValidate acts as the
 * parent: it picks checks from the table, hands each to RunCheckCases with this program's own
 * path, and prints the results. With --check, it runs that one check in the current process and
 * returns a CheckExit value. Options are resolved before either path starts, including the full
 * plug-in path. A failed check does not stop the ones after it, but makes the final status
 * kExitFailed.
 */
#include "validate_command.hpp"

#include <windows.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <sstream>

#include "check_runs.hpp"
#include "checks.hpp"
#include "common/exit_status.hpp"
#include "common/text_format.hpp"
#include "guard_memory.hpp"
#include "import_command.hpp"

namespace zpkhost {

std::span<const CheckSpec> AllChecks() {
  // Static storage keeps the span and the CheckSpec pointers taken from it valid for the whole
  // run. The order here is the order of the help text and of a run without --only.
  static const CheckSpec checks[] = {
      {"exports", "both names and the ordinals of the five exports", &CheckExports},
      {"version-resource", "file version and names in the version resource", &CheckVersionResource},
      {"stack-balance", "stdcall stack cleanup and preserved registers", &CheckStackBalance},
      {"plugin-info", "PluginInfo within its 32 bytes, stable across calls", &CheckPluginInfo},
      {"probe", "Probe with null and invalid arguments", &CheckProbe},
      {"init-rules", "Init versions and counts, refused calls keep the slots", &CheckInitRules},
      {"shutdown", "Shutdown twice, before any batch, and between batches", &CheckShutdown},
      {"import-before-init", "Import before any Init", &CheckImportBeforeInit},
      {"batch", "boundary files and host scenarios compared with the portable core", &CheckBatch},
      {"directory-forms", "every form of the Directory text, compared with the core",
       &CheckDirectoryForms},
      {"host-pointers", "no use of host memory after a call", &CheckHostPointers},
      {"load-cycles", "load/unload cycles do not grow the process", &CheckLoadCycles},
      {"import-cycles", "Init/Import/Shutdown cycles do not grow the process", &CheckImportCycles},
  };
  return checks;
}

namespace {

// Seconds a check may go without printing a case or a progress line before it is taken
// for hung: generous, since a cycle or a case on a busy machine may take seconds.
constexpr std::uint32_t kDefaultIdleLimitSeconds = 60;
// The wait counts milliseconds in 32 bits.
constexpr std::uint32_t kMaxIdleLimitSeconds = std::numeric_limits<std::uint32_t>::max() / 1000;
constexpr std::size_t kDetailLines = 12;

struct ValidateOptions {
  std::string plugin;
  std::string check;   // run this one check in this process
  int first_case = 0;  // with check: from this case on
  std::vector<std::string> only;
  std::uint32_t idle_limit_seconds = kDefaultIdleLimitSeconds;
  bool verbose = false;  // each check's duration too
};

void PrintUsage() {
  std::fputs(
      "usage: zpkhost validate [--plugin DLL] [--only CHECK[,CHECK...]] [--timeout SECONDS] [-v]\n"
      "  Checks a plug-in DLL; every check runs in a process of its own, so a plug-in that\n"
      "  crashes or hangs fails that check only, and a check of many cases goes on with the\n"
      "  case after the one that crashed. A check that makes no progress (no case or cycle\n"
      "  begun) for --timeout seconds (60 by default) is taken for hung, however long it\n"
      "  runs in all. -v prints how long each check took. Exit status 1 when any check fails.\n"
      "  checks:\n",
      stderr);
  for (const CheckSpec& check : AllChecks())
    std::fprintf(stderr, "    %-20s %s\n", check.name, check.about);
}

// The option's whole number from `least` to `most`; nothing, and the reason on stderr, for
// any other text.
std::optional<std::uint64_t> OptionNumber(const std::string& option, const std::string& text,
                                          std::uint64_t least, std::uint64_t most) {
  // The upper bound is given to the parser, the lower one is tested here. Zero is refused for
  // --timeout, whose least is 1, and accepted for --from-case.
  const std::optional<std::uint64_t> value = varlo::text::ParseWholeNumber(text, most);
  if (value && *value >= least) return value;
  std::fprintf(stderr, "zpkhost validate: %s takes a whole number from %s to %s, not '%s'\n",
               option.c_str(), std::to_string(least).c_str(), std::to_string(most).c_str(),
               varlo::text::EscapedName(text).c_str());
  return std::nullopt;
}

bool ParseOptions(const std::vector<std::string>& arguments, ValidateOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // A value option at the end of the line has no value, matches no branch and ends in the false
    // return, which prints the usage.
    const bool has_value = i + 1 < arguments.size();
    if (a == "--plugin" && has_value) {
      options.plugin = arguments[++i];
    } else if (a == "--check" && has_value) {
      options.check = arguments[++i];
    } else if (a == "--from-case" && has_value) {
      const auto first = OptionNumber(a, arguments[++i], 0, std::numeric_limits<int>::max());
      if (!first) return false;
      options.first_case = static_cast<int>(*first);
    } else if (a == "--only" && has_value) {
      std::stringstream list(arguments[++i]);
      // Empty items are skipped and repeated options add up: --only batch,,probe --only init-rules
      // selects three checks.
      for (std::string name; std::getline(list, name, ',');)
        if (!name.empty()) options.only.push_back(name);
    } else if (a == "--timeout" && has_value) {
      // The maximum is 4294967, since 4294967 * 1000 still fits in 32 bits and 4294968 * 1000 does
      // not.
      const auto seconds = OptionNumber(a, arguments[++i], 1, kMaxIdleLimitSeconds);
      if (!seconds) return false;
      options.idle_limit_seconds = static_cast<std::uint32_t>(*seconds);
    } else if (a == "-v" || a == "--verbose") {
      options.verbose = true;
    } else {
      return false;
    }
  }
  if (options.plugin.empty()) options.plugin = DefaultPluginPath();
  options.plugin = FullPath(options.plugin);
  return true;
}

const CheckSpec* FindCheck(const std::string& name) {
  for (const CheckSpec& check : AllChecks())
    if (name == check.name) return &check;
  return nullptr;
}

std::string ProgramPath() {
  char name[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
  // When the buffer is too small the call returns the buffer's size and leaves a cut path; an
  // empty string is returned rather than that.
  return std::string(name, length < sizeof name ? length : 0);
}

// Runs one check in this process.
int RunCheckHere(const CheckSpec& check, const ValidateOptions& options) {
  // Must come before check.run so that it is in place when the check calls into the plug-in.
  InstallFaultReporting();
  CheckReport report;
  check.run({options.plugin, options.first_case}, report);
  std::fflush(stdout);
  return static_cast<int>(report.failed() ? CheckExit::kFailed : CheckExit::kPassed);
}

bool RunCheckInChild(const CheckSpec& check, const ValidateOptions& options) {
  const CheckRun run =
      RunCheckCases({ProgramPath(), check.name, options.plugin, options.idle_limit_seconds});
  const bool passed = run.failures.empty();
  std::printf(
      "%s  %-20s %s\n", passed ? "PASS" : "FAIL", check.name,
      passed ? (run.info.empty() ? check.about : run.info.c_str()) : run.failures.front().c_str());
  // The first failure is already on the result line. With 15 failures, that line and 11 here show
  // 12, and the line after them says 3 more.
  for (std::size_t i = 1; i < run.failures.size() && i < kDetailLines; ++i)
    std::printf("      %-20s %s\n", "", run.failures[i].c_str());
  if (run.failures.size() > kDetailLines)
    std::printf("      %-20s ... and %zu more\n", "", run.failures.size() - kDetailLines);
  if (options.verbose) std::printf("      %-20s took %.1f s\n", "", run.seconds);
  // Shows each result before the next check starts, even when stdout is buffered.
  std::fflush(stdout);
  return passed;
}

}  // namespace

int RunValidate(const std::vector<std::string>& arguments) {
  // Help wins over everything else, even when another argument is invalid, because this scan comes
  // before ParseOptions.
  for (const std::string& a : arguments) {
    if (a == "--help" || a == "-h") {
      PrintUsage();
      return varlo::kExitOk;
    }
  }
  ValidateOptions options;
  if (!ParseOptions(arguments, options)) {
    PrintUsage();
    return varlo::kExitUsage;
  }
  // Taken before --only and the test for the plug-in file are looked at, so neither applies here.
  if (!options.check.empty()) {
    const CheckSpec* check = FindCheck(options.check);
    if (check == nullptr) {
      std::fprintf(stderr, "zpkhost: no check named %s\n", options.check.c_str());
      return varlo::kExitUsage;
    }
    return RunCheckHere(*check, options);
  }
  std::vector<const CheckSpec*> selected;
  // All names are looked up before the first check runs, so a misspelt one causes no partial run.
  // A name given twice runs twice.
  for (const std::string& name : options.only) {
    const CheckSpec* check = FindCheck(name);
    if (check == nullptr) {
      std::fprintf(stderr, "zpkhost: no check named %s\n", name.c_str());
      PrintUsage();
      return varlo::kExitUsage;
    }
    selected.push_back(check);
  }
  // Also reached by --only with nothing but commas, which then means every check.
  if (selected.empty())
    for (const CheckSpec& check : AllChecks()) selected.push_back(&check);

  // A wrong path ends here as a single usage error, before any check is started.
  if (GetFileAttributesA(options.plugin.c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "zpkhost: %s does not exist\n", options.plugin.c_str());
    return varlo::kExitUsage;
  }
  std::printf("validating %s\n", options.plugin.c_str());
  std::fflush(stdout);
  int passed = 0, failed = 0;
  // The conditional yields the counter itself, so the increment applies to passed or failed.
  for (const CheckSpec* check : selected) (RunCheckInChild(*check, options) ? passed : failed)++;
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? varlo::kExitOk : varlo::kExitFailed;
}

}  // namespace zpkhost
