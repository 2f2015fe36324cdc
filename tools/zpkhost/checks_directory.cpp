// Every form a host may give the Directory text in: null, empty and blank (the working
// directory), with and without a trailing separator of either kind, with trailing blanks,
// relative to the working directory, and at and beyond the 512 characters the plug-in
// keeps of it. Each form is a batch through the plug-in and through the conversion core
// built into zpkhost, run in a working directory of the validator's own, which holds the
// files of the forms that name no directory. Each text ends right before an inaccessible
// page, so reading past its NUL faults.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "batch_runs.hpp"
#include "checks.hpp"
#include "guard_memory.hpp"
#include "sample_files.hpp"

namespace zpkhost {
namespace {

constexpr char kFileName[] = "form.dat";
constexpr char kSubdirectory[] = "sub";
constexpr std::size_t kDirectoryField = 512;

struct Form {
  std::string what;
  std::optional<std::string> text;  // nullopt: a null pointer
};

// A file in the working directory and another, with a different identifier, in its
// subdirectory, so that the record shows which one a form reached.
std::vector<SampleFile> FormFiles() {
  varlo::age::HeaderSpec spec;
  spec.channel_count = 2;
  spec.id_number = 1;
  std::vector<SampleFile> files = {{kFileName, AgeFileImage(spec, ScrambledWords(2 * 40, 8))}};
  files.push_back({kSubdirectory, {}, SampleFile::kDirectory});
  spec.id_number = 2;
  files.push_back({std::string(kSubdirectory) + "\\" + kFileName,
                   AgeFileImage(spec, ScrambledWords(2 * 30, 9))});
  return files;
}

// "sub" reached through ".\" steps, `length` characters in all.
std::string Padded(std::size_t length, const std::string& tail) {
  const std::size_t steps = length - tail.size();
  std::string text;
  for (std::size_t i = 0; i + 2 <= steps; i += 2) text += ".\\";
  if (text.size() < steps) text += '\\';  // a doubled separator is still one
  return text + tail;
}

std::vector<Form> Forms(const std::string& directory) {
  std::string slashed = directory;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const std::string sub = kSubdirectory;
  return {
      {"a null Directory, the working directory", std::nullopt},
      {"an empty Directory, the working directory", ""},
      {"a blank Directory, the working directory", "   "},
      {"the directory without a trailing separator", directory},
      {"the directory with a trailing backslash", directory + "\\"},
      {"the directory with a trailing slash", directory + "/"},
      {"the directory with slashes", slashed},
      {"the directory with slashes and a trailing slash", slashed + "/"},
      {"the directory with slashes and a trailing backslash", slashed + "\\"},
      {"the directory with trailing blanks", directory + "   "},
      {"the directory with a trailing backslash and blanks", directory + "\\  "},
      {"the directory with a trailing slash and blanks", directory + "/  "},
      {"\".\", the working directory", "."},
      {"\".\\\", the working directory", ".\\"},
      {"\"./\", the working directory", "./"},
      {"\"sub\", relative to the working directory", sub},
      {"\"sub\\\", relative to the working directory", sub + "\\"},
      {"\"sub/\", relative to the working directory", sub + "/"},
      {"511 characters, 512 with the separator", Padded(kDirectoryField - 1, sub)},
      {"512 characters ending in a separator", Padded(kDirectoryField, sub + "\\")},
      {"512 characters without a separator, with no room for one", Padded(kDirectoryField, sub)},
      {"600 characters, of which the plug-in keeps 512", Padded(600, sub + "\\")},
  };
}

}  // namespace

void CheckDirectoryForms(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  SampleDirectory directory(FormFiles());
  if (!directory.ok() || !SetCurrentDirectoryA(directory.path().c_str())) {
    report.Fail("the validator cannot write its sample files in " + directory.path());
    return;
  }
  const ServiceArray services = ServiceTable(0);
  if (!BindServices(plugin, services, report)) return;
  varlo::plugin::BatchImporter core;
  CaseRunner cases(context.first_case);
  const std::vector<Form> forms = Forms(directory.path());
  std::size_t records = 0;
  for (const Form& form : forms) {
    if (!cases.Begin(form.what)) continue;
    std::unique_ptr<GuardedBlock> text;
    if (form.text) {
      text = std::make_unique<GuardedBlock>(form.text->size() + 1,
                                            "past the end of the host's Directory text");
      std::memcpy(text->data(), form.text->c_str(), form.text->size() + 1);
    }
    const BatchSpec spec{text ? reinterpret_cast<const char*>(text->data()) : nullptr, {kFileName}};
    ScriptedHost from_plugin;
    ScriptedHost from_core;
    RunPluginBatch(plugin, from_plugin, spec);
    RunCoreBatch(core, from_core, spec);
    const std::string difference = FirstDifference(from_plugin.events(), from_core.events());
    if (!difference.empty()) report.Fail(form.what + ": " + difference);
    for (const std::string& fault : from_plugin.faults()) report.Fail(form.what + ": " + fault);
    for (const HostEvent& event : from_core.events())
      if (event.kind == EventKind::kCreateRecord) ++records;
  }
  ReportCallFaults(plugin, report);
  if (!report.failed())
    report.Info(std::to_string(forms.size()) +
                " forms of the Directory text (null, empty, blank, either separator or none, "
                "trailing blanks, relative, 511 to 600 characters) reach the files the core "
                "reaches, " +
                std::to_string(records) + " records, the texts unchanged");
}

}  // namespace zpkhost
