#include "import_command.hpp"

#include <windows.h>

#include <cstdio>
#include <map>

#include "convert/age_file.hpp"
#include "file_list.hpp"
#include "host_services.hpp"
#include "plugin_library.hpp"
#include "record_store.hpp"
#include "summary_table.hpp"

namespace zpkhost {
namespace {

constexpr char kPluginFileName[] = "ZPK.In.VarLo.dll";
// The plug-in keeps directories and names in fields of this many characters.
constexpr std::size_t kPathFieldSize = 512;

struct ImportOptions {
  std::string plugin;
  std::string out_directory = ".";
  bool discard = false;
  std::vector<std::string> inputs;
};

void PrintUsage() {
  std::fputs(
      "usage: zpkhost import [--plugin DLL] [--out DIR] [--discard] FILE|DIR ...\n"
      "  Imports AGE files through the plug-in and stores each record as DIR/<name>.rec.\n"
      "  A directory stands for its files that match the plug-in's file filter.\n"
      "  --plugin DLL  the plug-in (default: ZPK.In.VarLo.dll beside zpkhost.exe)\n"
      "  --out DIR     where the records go (default: the current directory)\n"
      "  --discard     receive the samples and drop them; write no files\n",
      stderr);
}

bool ParseOptions(const std::vector<std::string>& arguments, ImportOptions& options) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if ((a == "--plugin" || a == "--out") && i + 1 < arguments.size()) {
      (a == "--plugin" ? options.plugin : options.out_directory) = arguments[++i];
    } else if (a == "--discard") {
      options.discard = true;
    } else if (a == "--help" || a == "-h" || (a.size() > 1 && a[0] == '-' && a != "-")) {
      return false;
    } else {
      options.inputs.push_back(a);
    }
  }
  if (options.plugin.empty()) options.plugin = DefaultPluginPath();
  return !options.inputs.empty();
}

bool MakeDirectories(const std::string& path) {
  const std::string full = FullPath(path);
  for (std::size_t i = 3; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != '\\' && full[i] != '/') continue;
    const std::string part = full.substr(0, i);
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  const DWORD attributes = GetFileAttributesA(full.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Why a file gave no record, found out by looking at it the way the conversion does.
std::string WhyNoRecord(const std::string& path) {
  const varlo::AgeFile file = varlo::AgeFile::Open(path);
  return file.ok() ? "the plug-in created no record" : file.reason();
}

struct BatchProgress {
  RecordStore* store;
  const std::vector<InputFile>* inputs;
  std::vector<bool> reported;
  std::vector<std::string> faults;
};

std::int32_t ZPK_HOST_CDECL ReportProgress(std::int32_t index, const char* text, void* user_data) {
  auto& progress = *static_cast<BatchProgress*>(user_data);
  const auto count = static_cast<std::int32_t>(progress.inputs->size());
  if (index < 1 || index > count) {
    progress.faults.push_back("progress reported for entry " + std::to_string(index) + " of " +
                              std::to_string(count));
    return 0;
  }
  progress.reported[static_cast<std::size_t>(index - 1)] = true;
  const InputFile& input = (*progress.inputs)[static_cast<std::size_t>(index - 1)];
  const StoredRecord* record = progress.store->Reported(index, text);
  const std::string reported = text != nullptr ? text : "";
  if (record != nullptr) {
    std::printf("[%d/%d] %s -> %s\n", index, count, input.shown.c_str(), record->name.c_str());
    if (reported != record->name && record->problem.empty())
      progress.faults.push_back("entry " + std::to_string(index) + ": progress text \"" + reported +
                                "\" differs from the record name \"" + record->name + "\"");
  } else {
    std::printf("[%d/%d] %s: no record\n", index, count, input.shown.c_str());
    if (!reported.empty())
      progress.faults.push_back("entry " + std::to_string(index) + ": progress text \"" + reported +
                                "\" for a file that gave no record");
  }
  std::fflush(stdout);
  return 0;
}

std::string Outcome(const StoredRecord& record, bool discard) {
  if (!record.problem.empty()) return "failed, not stored: " + record.problem;
  if (record.frames_received != record.fields.sample_count)
    return "incomplete, not stored: " + std::to_string(record.frames_received) + " of " +
           std::to_string(record.fields.sample_count) + " samples received";
  if (!discard && !record.stored) return "not stored";
  return "ok";
}

}  // namespace

std::string DefaultPluginPath() {
  return ProgramDirectory() + kPluginFileName;
}

int RunImport(const std::vector<std::string>& arguments) {
  for (const std::string& a : arguments) {
    if (a == "--help" || a == "-h") {
      PrintUsage();
      return 0;
    }
  }
  ImportOptions options;
  if (!ParseOptions(arguments, options)) {
    PrintUsage();
    return 2;
  }

  PluginLibrary plugin;
  std::string error;
  if (!plugin.Load(options.plugin, error)) {
    std::fprintf(stderr, "zpkhost: %s\n", error.c_str());
    return 1;
  }
  InfoBytes info{};
  plugin.GetInfo(info.data());
  const std::string filter = InfoText(info, kInfoFileFilter);
  std::printf("plug-in %s: %s, filter \"%s\"\n", plugin.path().c_str(),
              InfoText(info, kInfoPluginName).c_str(), filter.c_str());

  const ServiceArray services = ServiceTable(0);
  if (plugin.Init(kServiceVersion, services.data(), kServiceSlots) != 0) {
    std::fprintf(stderr, "zpkhost: the plug-in refused the host's %d services\n", kServiceSlots);
    return 1;
  }

  const InputList list = ExpandInputs(options.inputs, FilterPatterns(filter));
  for (const std::string& problem : list.problems)
    std::fprintf(stderr, "zpkhost: %s\n", problem.c_str());
  if (list.files.empty()) {
    std::fprintf(stderr, "zpkhost: no files to import\n");
    return 1;
  }
  const BatchNames batch = SplitCommonDirectory(list.files);
  if (batch.directory.empty()) {
    std::fprintf(stderr, "zpkhost: the files lie on different drives; import each separately\n");
    return 1;
  }
  if (batch.directory.size() > kPathFieldSize) {
    std::fprintf(stderr, "zpkhost: the directory %s is longer than the plug-in's %zu characters\n",
                 batch.directory.c_str(), kPathFieldSize);
    return 1;
  }
  for (const std::string& name : batch.names) {
    if (name.size() > kPathFieldSize) {
      std::fprintf(stderr, "zpkhost: %s is longer than the plug-in's %zu characters\n",
                   name.c_str(), kPathFieldSize);
      return 1;
    }
  }
  const std::string out_directory = FullPath(options.out_directory);
  if (!options.discard && !MakeDirectories(out_directory)) {
    std::fprintf(stderr, "zpkhost: cannot create the directory %s\n", out_directory.c_str());
    return 1;
  }

  RecordStore store(out_directory, options.discard);
  BatchProgress progress{&store, &list.files, std::vector<bool>(list.files.size(), false), {}};
  std::vector<const char*> names;
  for (const std::string& name : batch.names) names.push_back(name.c_str());
  std::int32_t batch_result = -1;
  ImportRequestImage request;
  request.set_directory(batch.directory.c_str());
  request.set_files(names.data(), static_cast<std::int32_t>(names.size()));
  request.set_callback(&ReportProgress, &progress);
  request.set_result_out(&batch_result);

  SetActiveServiceHost(&store);
  const std::int32_t answer = plugin.Import(request.data());
  plugin.Shutdown();
  SetActiveServiceHost(nullptr);
  store.Finish();

  std::map<std::int32_t, const StoredRecord*> by_index;
  for (const StoredRecord& record : store.records())
    if (record.reported_index > 0) by_index[record.reported_index] = &record;

  TextTable table(
      {"input", "record", "ch", "rate/Hz", "start (UTC)", "samples", "duration", "outcome"});
  bool every_file_ok = true;
  for (std::size_t i = 0; i < list.files.size(); ++i) {
    const InputFile& input = list.files[i];
    const auto found = by_index.find(static_cast<std::int32_t>(i + 1));
    if (found == by_index.end()) {
      every_file_ok = false;
      const std::string why = progress.reported[i] ? "no record: " + WhyNoRecord(input.full_path)
                                                   : "not imported: the batch stopped before it";
      table.AddRow({input.shown, "-", "-", "-", "-", "-", "-", why});
      continue;
    }
    const StoredRecord& record = *found->second;
    const std::string outcome = Outcome(record, options.discard);
    if (outcome != "ok") every_file_ok = false;
    table.AddRow({input.shown,
                  record.name + (options.discard ? "" : varlo::naming::kRecordExtension),
                  std::to_string(record.fields.channels), RateText(record.fields.sample_rate),
                  IsoUtc(record.fields.start_time), std::to_string(record.frames_received),
                  DurationText(record.frames_received, record.fields.sample_rate), outcome});
  }
  std::printf("\n%s", table.Render({2, 3, 5, 6}).c_str());
  std::size_t imported = 0;
  for (const auto& [index, record] : by_index)
    if (Outcome(*record, options.discard) == "ok") ++imported;
  std::printf("%zu of %zu files imported\n", imported, list.files.size());
  if (!options.discard) std::printf("records in %s\n", out_directory.c_str());

  bool plugin_ok = true;
  for (const auto& [slot, calls] : store.unexpected_calls()) {
    std::printf("unexpected: the plug-in called service slot %d %d time(s)\n", slot, calls);
    plugin_ok = false;
  }
  std::vector<std::string> faults = store.protocol_faults();
  faults.insert(faults.end(), progress.faults.begin(), progress.faults.end());
  const std::vector<std::string> call_faults = plugin.call_faults();
  faults.insert(faults.end(), call_faults.begin(), call_faults.end());
  for (const std::string& fault : faults) std::printf("fault: %s\n", fault.c_str());
  if (!faults.empty()) plugin_ok = false;
  if (answer != 0) std::printf("the batch failed: ZPK_Import answered %d\n", answer);

  return answer == 0 && every_file_ok && plugin_ok ? 0 : 1;
}

}  // namespace zpkhost
