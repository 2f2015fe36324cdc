/*
 * Runs one import batch from the command line: the options are parsed, the plug-in is loaded and
 * initialised, the inputs are expanded with the plug-in's own file filter, and the whole list goes
 * into a single import call. During that call the plug-in calls back twice over, into the record
 * store as the active service host and into the progress callback. The 1-based entry index ties
 * the two together: the callback marks the entry as reported, and the summary uses it to match an
 * input with its record. Success needs an answer of 0, an ok outcome for each listed file and no
 * fault noted.
 */
#include "import_command.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "common/exit_status.hpp"
#include "common/safe_output.hpp"
#include "convert/age_file.hpp"
#include "file_list.hpp"
#include "host_services.hpp"
#include "plugin/plugin_identity.hpp"
#include "plugin_library.hpp"
#include "record_store.hpp"
#include "summary_table.hpp"

namespace zpkhost {
namespace {

// The plug-in keeps directories and names in fields of this many characters.
constexpr std::size_t kPathFieldSize = 512;

struct ImportOptions {
  std::string plugin;
  std::string out_directory = ".";
  bool discard = false;
  varlo::output::Options output;
  std::vector<std::string> inputs;
};

void PrintUsage() {
  std::fputs(
      "usage: zpkhost import [--plugin DLL] [--out DIR] [--discard] [--force] [--sync] "
      "FILE|DIR ...\n"
      "  Imports AGE files through the plug-in and stores each record as DIR/<name>.rec.\n"
      "  A directory stands for its files that match the plug-in's file filter.\n"
      "  --plugin DLL  the plug-in (default: ZPK.In.VarLo.dll beside zpkhost.exe)\n"
      "  --out DIR     where the records go (default: the current directory)\n"
      "  --discard     receive the samples and drop them; write no files\n"
      "  --force       replace records that exist already (by default they are refused)\n"
      "  --sync        write every record through to the disk before counting it stored\n",
      stderr);
}

// Fills options from the arguments; answers an empty text, or what is wrong, naming the
// argument.
std::string ParseOptions(const std::vector<std::string>& arguments, ImportOptions& options) {
  // Holds options only, so a repeated option is refused while a repeated input is passed on.
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    const bool takes_value = a == "--plugin" || a == "--out";
    const bool is_flag = a == "--discard" || a == "--force" || a == "--sync";
    if (!takes_value && !is_flag) {
      // A lone "-" is one character long and passes as an input; anything longer that starts with
      // a dash must be a known option.
      if (a.size() > 1 && a[0] == '-') return "unknown option " + a;
      options.inputs.push_back(a);
      continue;
    }
    if (std::find(seen.begin(), seen.end(), a) != seen.end()) return a + " given twice";
    seen.push_back(a);
    if (takes_value && i + 1 == arguments.size()) return a + " needs a value";
    // Taking the value moves i on, but a still refers to the option, so the tests below stay false
    // and the value is not read as an option itself: "--out --force" makes --force the directory.
    // The check above guarantees that the element after i exists.
    if (a == "--plugin") options.plugin = arguments[++i];
    if (a == "--out") options.out_directory = arguments[++i];
    if (a == "--discard") options.discard = true;
    if (a == "--force") options.output.force = true;
    if (a == "--sync") options.output.sync = true;
  }
  if (options.plugin.empty()) options.plugin = DefaultPluginPath();
  if (options.inputs.empty()) return "no FILE or DIR to import";
  return {};
}

// Creates each missing level from the top down, because CreateDirectoryA makes only the last
// component of a path. The scan starts behind the three characters of a drive root: for C:\a\b it
// creates C:\a at i = 4, where a separator follows, and C:\a\b at i = 6, the end of the text.
bool MakeDirectories(const std::string& path) {
  const std::string full = FullPath(path);
  for (std::size_t i = 3; i <= full.size(); ++i) {
    if (i < full.size() && full[i] != '\\' && full[i] != '/') continue;
    const std::string part = full.substr(0, i);
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return false;
  }
  // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the loop alone does not
  // prove that the result is a directory.
  const DWORD attributes = GetFileAttributesA(full.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Why a file gave no record, found out by looking at it the way the conversion does.
std::string WhyNoRecord(const std::string& path) {
  const varlo::AgeFile file = varlo::AgeFile::Open(path);
  return file.ok() ? "the plug-in created no record" : file.reason();
}

// The state behind the progress callback's user data pointer. It borrows the store and the input
// list, so both must outlive the import call. The reported flags run parallel to the inputs, at
// the entry index minus one.
struct BatchProgress {
  RecordStore* store;
  const std::vector<InputFile>* inputs;
  std::vector<bool> reported;
  std::vector<std::string> faults;
};

// Answers 0 on both paths: a wrong index or text does not stop the batch here but is noted in
// faults, which ReportFaults prints after the summary.
std::int32_t ZPK_HOST_CDECL ReportProgress(std::int32_t index, const char* text, void* user_data) {
  auto& progress = *static_cast<BatchProgress*>(user_data);
  const auto count = static_cast<std::int32_t>(progress.inputs->size());
  // The index comes from the plug-in and is used to address two vectors below, so it is checked
  // first. With 3 inputs, 1 to 3 are accepted, and 0 or 4 becomes a fault.
  if (index < 1 || index > count) {
    progress.faults.push_back("progress reported for entry " + std::to_string(index) + " of " +
                              std::to_string(count));
    return 0;
  }
  progress.reported[static_cast<std::size_t>(index - 1)] = true;
  const InputFile& input = (*progress.inputs)[static_cast<std::size_t>(index - 1)];
  const StoredRecord* record = progress.store->Reported(index, text);
  // A std::string must not be built from a null pointer. Null is treated as empty text, which
  // differs from a named record but is right for a file without one.
  const std::string reported = text != nullptr ? text : "";
  if (record != nullptr) {
    std::printf("[%d/%d] %s -> %s\n", index, count, input.shown.c_str(), record->name.c_str());
    // A record with a problem is exempt from the name check, since the summary already shows it as
    // failed.
    if (reported != record->name && record->problem.empty())
      progress.faults.push_back("entry " + std::to_string(index) + ": progress text \"" + reported +
                                "\" differs from the record name \"" + record->name + "\"");
  } else {
    std::printf("[%d/%d] %s: no record\n", index, count, input.shown.c_str());
    if (!reported.empty())
      progress.faults.push_back("entry " + std::to_string(index) + ": progress text \"" + reported +
                                "\" for a file that gave no record");
  }
  // Redirected output is buffered in blocks, so without the flush the progress lines would not
  // appear while the batch is still running.
  std::fflush(stdout);
  return 0;
}

// What became of one input file, and the row's last column for it.
enum class ImportOutcome { kOk, kFailed, kIncomplete, kNotStored, kNoRecord, kNotImported };

// The order of the tests decides which cause is shown. A record with a problem may also be short
// of samples or unstored, and then the problem is named; a short count in turn comes before the
// missing file. With discard nothing is written, so the stored flag does not count.
ImportOutcome OutcomeOf(const StoredRecord& record, bool discard) {
  if (!record.problem.empty()) return ImportOutcome::kFailed;
  if (record.frames_received != record.fields.sample_count) return ImportOutcome::kIncomplete;
  if (!discard && !record.stored) return ImportOutcome::kNotStored;
  return ImportOutcome::kOk;
}

// record: the file's record, null for kNoRecord and kNotImported; input: the file.
std::string OutcomeMessage(ImportOutcome outcome, const StoredRecord* record,
                           const InputFile& input) {
  // Only kFailed and kIncomplete read the record, so a null pointer is allowed with the two
  // outcomes that have none.
  switch (outcome) {
    case ImportOutcome::kOk:
      return "ok";
    case ImportOutcome::kFailed:
      return "failed, not stored: " + record->problem;
    case ImportOutcome::kIncomplete:
      return "incomplete, not stored: " + std::to_string(record->frames_received) + " of " +
             std::to_string(record->fields.sample_count) + " samples received";
    case ImportOutcome::kNotStored:
      return "not stored";
    case ImportOutcome::kNoRecord:
      // This opens the input file again, after the batch, and only for files that were reported
      // without a record.
      return "no record: " + WhyNoRecord(input.full_path);
    case ImportOutcome::kNotImported:
      return "not imported: the batch stopped before it";
  }
  return "unknown";
}

// Loads the plug-in, prints what it calls itself and binds the host's services. Answers
// the plug-in's file filter through filter; false when the plug-in cannot be used.
bool StartPlugin(PluginLibrary& plugin, const ImportOptions& options, std::string& filter) {
  std::string error;
  if (!plugin.Load(options.plugin, error)) {
    std::fprintf(stderr, "zpkhost: %s\n", error.c_str());
    return false;
  }
  // The info is read before Init because the file filter in it is needed later to expand
  // directories.
  InfoBytes info{};
  plugin.GetInfo(info.data());
  filter = InfoText(info, kInfoFileFilter);
  std::printf("plug-in %s: %s, filter \"%s\"\n", plugin.path().c_str(),
              InfoText(info, kInfoPluginName).c_str(), filter.c_str());

  const ServiceArray services = ServiceTable(0);
  if (plugin.Init(kServiceVersion, services.data(), kServiceSlots) != 0) {
    std::fprintf(stderr, "zpkhost: the plug-in refused the host's %d services\n", kServiceSlots);
    return false;
  }
  return true;
}

// The files, the batch's directory and names, and the output directory made; false with
// a message when the batch cannot run.
bool PrepareBatch(const ImportOptions& options, const std::string& filter, InputList& list,
                  BatchNames& batch, std::string& out_directory) {
  list = ExpandInputs(options.inputs, FilterPatterns(filter));
  // These problems are printed without ending the run; the batch goes on as long as at least one
  // file is left.
  for (const std::string& problem : list.problems)
    std::fprintf(stderr, "zpkhost: %s\n", problem.c_str());
  if (list.files.empty()) {
    std::fprintf(stderr, "zpkhost: no files to import\n");
    return false;
  }
  // The names must stay in the order of list.files: the plug-in reports entries by position, and
  // both the callback and the summary look the input up by that position.
  batch = SplitCommonDirectory(list.files);
  if (batch.directory.empty()) {
    std::fprintf(stderr, "zpkhost: the files lie on different drives; import each separately\n");
    return false;
  }
  // Lengths are checked before the call, so a path too long for the plug-in's fields ends the run
  // with a message before anything is imported or any directory made.
  if (batch.directory.size() > kPathFieldSize) {
    std::fprintf(stderr, "zpkhost: the directory %s is longer than the plug-in's %zu characters\n",
                 batch.directory.c_str(), kPathFieldSize);
    return false;
  }
  for (const std::string& name : batch.names) {
    if (name.size() > kPathFieldSize) {
      std::fprintf(stderr, "zpkhost: %s is longer than the plug-in's %zu characters\n",
                   name.c_str(), kPathFieldSize);
      return false;
    }
  }
  out_directory = FullPath(options.out_directory);
  if (!options.discard && !MakeDirectories(out_directory)) {
    std::fprintf(stderr, "zpkhost: cannot create the directory %s\n", out_directory.c_str());
    return false;
  }
  return true;
}

// One ZPK_Import over every file, with the store as the host; answers ZPK_Import's answer.
std::int32_t ImportBatch(PluginLibrary& plugin, RecordStore& store, const BatchNames& batch,
                         BatchProgress& progress) {
  std::vector<const char*> names;
  // The request holds bare pointers into batch.names, so the batch must stay unchanged until the
  // import has returned.
  for (const std::string& name : batch.names) names.push_back(name.c_str());
  std::int32_t batch_result = -1;
  ImportRequestImage request;
  request.set_directory(batch.directory.c_str());
  request.set_files(names.data(), static_cast<std::int32_t>(names.size()));
  request.set_callback(&ReportProgress, &progress);
  request.set_result_out(&batch_result);

  // The store must be active before Import, whose service calls go to it, and it stays active
  // through Shutdown so that calls made there still arrive. It is deactivated before Finish, and
  // Finish comes before the summary reads the records.
  SetActiveServiceHost(&store);
  const std::int32_t answer = plugin.Import(request.data());
  plugin.Shutdown();
  SetActiveServiceHost(nullptr);
  store.Finish();
  return answer;
}

// The table of every input and its outcome, and the count; true when every file is ok.
bool PrintSummary(const InputList& list, const RecordStore& store, const BatchProgress& progress,
                  const ImportOptions& options, const std::string& out_directory) {
  // Records are found by the index they were reported under, not by their order in the store. One
  // that was never reported has no positive index and is left out; if two carry the same index,
  // the later one wins.
  std::map<std::int32_t, const StoredRecord*> by_index;
  for (const StoredRecord& record : store.records())
    if (record.reported_index > 0) by_index[record.reported_index] = &record;

  TextTable table(
      {"input", "record", "ch", "rate/Hz", "start (UTC)", "samples", "duration", "outcome"});
  std::size_t imported = 0;
  for (std::size_t i = 0; i < list.files.size(); ++i) {
    const InputFile& input = list.files[i];
    const auto found = by_index.find(static_cast<std::int32_t>(i + 1));
    if (found == by_index.end()) {
      // Without a record, the flag tells a file the plug-in did report from one the batch never
      // reached.
      const ImportOutcome outcome =
          progress.reported[i] ? ImportOutcome::kNoRecord : ImportOutcome::kNotImported;
      table.AddRow(
          {input.shown, "-", "-", "-", "-", "-", "-", OutcomeMessage(outcome, nullptr, input)});
      continue;
    }
    const StoredRecord& record = *found->second;
    const ImportOutcome outcome = OutcomeOf(record, options.discard);
    if (outcome == ImportOutcome::kOk) ++imported;
    // Samples and duration come from the frames received, not from the count the header announces,
    // so an incomplete record shows what really arrived.
    table.AddRow({input.shown,
                  record.name + (options.discard ? "" : varlo::naming::kRecordExtension),
                  std::to_string(record.fields.channels), RateText(record.fields.sample_rate),
                  IsoUtc(record.fields.start_time), std::to_string(record.frames_received),
                  DurationText(record.frames_received, record.fields.sample_rate),
                  OutcomeMessage(outcome, &record, input)});
  }
  // Counted from zero, these are the columns ch, rate/Hz, samples and duration.
  std::printf("\n%s", table.Render({2, 3, 5, 6}).c_str());
  std::printf("%zu of %zu files imported\n", imported, list.files.size());
  if (!options.discard) std::printf("records in %s\n", out_directory.c_str());
  return imported == list.files.size();
}

// Every rule of the boundary the plug-in broke, one line each; true when it broke none.
bool ReportFaults(const RecordStore& store, const BatchProgress& progress,
                  const PluginLibrary& plugin) {
  bool plugin_ok = true;
  for (const auto& [slot, calls] : store.unexpected_calls()) {
    std::printf("unexpected: the plug-in called service slot %d %d time(s)\n", slot, calls);
    plugin_ok = false;
  }
  // Faults come from three observers: the store for the service calls, the callback for progress,
  // and the library wrapper for the calls of the exports.
  std::vector<std::string> faults = store.protocol_faults();
  faults.insert(faults.end(), progress.faults.begin(), progress.faults.end());
  const std::vector<std::string> call_faults = plugin.call_faults();
  faults.insert(faults.end(), call_faults.begin(), call_faults.end());
  for (const std::string& fault : faults) std::printf("fault: %s\n", fault.c_str());
  return plugin_ok && faults.empty();
}

}  // namespace

// The two parts can be joined directly because ProgramDirectory ends in a separator.
std::string DefaultPluginPath() {
  return ProgramDirectory() + varlo::plugin::identity::kFileName;
}

int RunImport(const std::vector<std::string>& arguments) {
  // Help is looked for before parsing, so it wins over any faulty option and even over its use as
  // an option's value.
  for (const std::string& a : arguments) {
    if (a == "--help" || a == "-h") {
      PrintUsage();
      return varlo::kExitOk;
    }
  }
  ImportOptions options;
  if (const std::string problem = ParseOptions(arguments, options); !problem.empty()) {
    std::fprintf(stderr, "zpkhost import: %s\n", problem.c_str());
    PrintUsage();
    return varlo::kExitUsage;
  }

  PluginLibrary plugin;
  std::string filter;
  if (!StartPlugin(plugin, options, filter)) return varlo::kExitFailed;
  InputList list;
  BatchNames batch;
  std::string out_directory;
  if (!PrepareBatch(options, filter, list, batch, out_directory)) return varlo::kExitFailed;

  RecordStore store(out_directory, options.discard, options.output);
  // From here on list.files must not change, since the callback reads it through this pointer and
  // the flags are sized to it.
  BatchProgress progress{&store, &list.files, std::vector<bool>(list.files.size(), false), {}};
  const std::int32_t answer = ImportBatch(plugin, store, batch, progress);
  const bool every_file_ok = PrintSummary(list, store, progress, options, out_directory);
  // Both reports run before their results are combined below, so a failed file does not keep the
  // faults from being printed.
  const bool plugin_ok = ReportFaults(store, progress, plugin);
  if (answer != 0) std::printf("the batch failed: ZPK_Import answered %d\n", answer);
  return answer == 0 && every_file_ok && plugin_ok ? varlo::kExitOk : varlo::kExitFailed;
}

}  // namespace zpkhost
