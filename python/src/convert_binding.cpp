#include "convert_binding.hpp"

#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "interrupt_scope.hpp"
#include "lib/convert_choices.hpp"
#include "lib/convert_command.hpp"
#include "lib/convert_job.hpp"
#include "lib/inputs.hpp"
#include "lib/output_names.hpp"
#include "lib/record_writers.hpp"

namespace py = pybind11;

namespace varlo::python {
namespace {

using Paths = std::vector<py::bytes>;
// (input, why refused); (input, output, outcome, reason, changes to the data, the inputs an
// output of a period is made from).
using Planned = std::vector<std::tuple<py::bytes, std::string>>;
using Reports = std::vector<
    std::tuple<py::bytes, py::bytes, std::string, std::string, std::vector<std::string>, Paths>>;

std::vector<std::string> Strings(const Paths& paths) {
  std::vector<std::string> strings;
  for (const py::bytes& path : paths) strings.push_back(PathArgument(path));
  return strings;
}

Paths Bytes(const std::vector<std::string>& paths) {
  return {paths.begin(), paths.end()};
}

// The value a keyword's name stands for, by the table every front-end names them from.
template <typename T, std::size_t N>
T Chosen(const lib::Named<T> (&table)[N], const char* keyword, const std::string& name) {
  if (const std::optional<T> value = lib::Choose(table, name)) return *value;
  throw py::value_error(std::string(keyword) + " must be " + lib::ChoicesText(table, true) +
                        ", not \"" + name + "\"");
}

lib::OutputFormat FormatNamed(const std::string& name) {
  return Chosen(lib::kFormatChoices, "to", name);
}

std::optional<std::string> Text(const py::dict& settings, const char* key) {
  if (!settings.contains(key) || settings[key].is_none()) return std::nullopt;
  return settings[key].cast<std::string>();
}

bool Flag(const py::dict& settings, const char* key) {
  return settings.contains(key) && settings[key].cast<bool>();
}

// The converter's options from Python's keywords (their values as the command line writes
// them), checked as the command line checks its own: ValueError with the reason otherwise.
lib::ConvertOptions OptionsOf(const py::dict& settings) {
  lib::ConvertOptions options;
  options.format = FormatNamed(Text(settings, "to").value_or("rec"));
  options.names = Chosen(lib::kNameChoices, "names", Text(settings, "names").value_or("input"));
  options.wav_sample =
      Chosen(lib::kSampleChoices, "sample", Text(settings, "sample").value_or("float"));
  options.csv_time = Chosen(lib::kTimeChoices, "time", Text(settings, "time").value_or("relative"));
  std::string error;
  if (const std::optional<std::string> channels = Text(settings, "channels")) {
    std::optional<std::vector<lib::ChannelRef>> list = lib::ParseChannelList(*channels, error);
    if (!list) throw py::value_error(error);
    options.selection.channels = std::move(*list);
  }
  for (const auto& [key, place] :
       {std::pair{"start", &options.selection.from}, std::pair{"stop", &options.selection.to}}) {
    if (const std::optional<std::string> text = Text(settings, key)) {
      *place = lib::ParsePosition(*text, error);
      if (!*place) throw py::value_error(error);
    }
  }
  options.sidecar = Flag(settings, "sidecar");
  options.normalize = Flag(settings, "normalize");
  options.compress = Flag(settings, "compress");
  options.strict = Flag(settings, "strict");
  options.recursive = Flag(settings, "recursive");
  options.tree = Flag(settings, "tree");
  options.skip_existing = Flag(settings, "skip_existing");
  options.per = Chosen(lib::kPeriodChoices, "per", Text(settings, "per").value_or("file"));
  if (const std::optional<std::string> gaps = Text(settings, "gaps"))
    options.gaps = Chosen(lib::kGapChoices, "gaps", *gaps);
  options.output.force = Flag(settings, "force");
  options.output.sync = Flag(settings, "sync");
  if (settings.contains("threads") && !settings["threads"].is_none())
    options.threads = settings["threads"].cast<int>();
  if (settings.contains("jobs") && !settings["jobs"].is_none())
    options.jobs = settings["jobs"].cast<int>();
  return options;
}

// Raises ValueError for keywords the converter would refuse, before any file is sent.
void CheckSettings(const py::dict& settings) {
  lib::ConvertOptions options = OptionsOf(settings);
  options.output_directory = "out";
  if (const std::string problem = lib::ConvertUsageProblem(options); !problem.empty())
    throw py::value_error(problem);
}

std::tuple<Paths, std::vector<std::string>> ExpandInputs(const Paths& arguments, bool recursive) {
  lib::InputList inputs;
  {
    py::gil_scoped_release without_gil;
    inputs = lib::ExpandInputs(Strings(arguments), recursive, lib::Dash::kPath, "recursive=True");
  }
  return {Bytes(inputs.files), inputs.errors};
}

// [(file, why it is refused)]: the tool names outputs after their inputs, so a later input
// whose output name an earlier one holds is refused, as one run of the tool refuses it.
// Planned once for the whole run, wherever the files are then converted.
Planned PlanInputNames(const Paths& files, const py::bytes& out_dir, const std::string& to) {
  std::string directory = PathArgument(out_dir);
  if (!directory.empty() && directory.back() != '/') directory += '/';
  const char* extension = lib::OutputExtension(FormatNamed(to));
  lib::RunNames names;
  Planned planned;
  for (const std::string& file : Strings(files)) {
    std::string holder;
    const bool free = names.ClaimInputName(file, holder).has_value();
    planned.emplace_back(
        py::bytes(file),
        free ? std::string()
             : lib::NameClashReason(directory + lib::InputBaseName(file) + extension, holder));
  }
  return planned;
}

// The outcome's name: converted, the reader's refusal (shorter_than_header, ...) as the
// converter kept it, refused (the file is fine but its output cannot be made: a name that
// an earlier input holds), or failed.
std::string OutcomeOf(const lib::JobOutcome& outcome) {
  if (outcome.status == lib::JobStatus::kRefused && !outcome.refusal.ok())
    return OutcomeName(outcome.refusal);
  return lib::JobStatusName(outcome.status);
}

Reports ConvertFiles(const Paths& files, const py::bytes& out_dir, const py::dict& settings,
                     const py::bytes& input_dir) {
  lib::ConvertOptions options = OptionsOf(settings);
  options.inputs = Strings(files);
  options.input_directory = PathArgument(input_dir);
  options.output_directory = PathArgument(out_dir);
  if (options.output_directory.empty()) throw std::invalid_argument("out_dir is empty");

  Reports results;
  {
    py::gil_scoped_release without_gil;
    const InterruptScope interrupts;
    lib::SilentReports silent;
    const std::vector<lib::JobOutcome> outcomes = lib::ConvertFiles(options, silent);
    py::gil_scoped_acquire with_gil;
    for (const lib::JobOutcome& r : outcomes) {
      results.emplace_back(py::bytes(r.input), py::bytes(r.output), OutcomeOf(r), r.reason,
                           r.changes, Bytes(r.inputs));
    }
  }
  return results;
}

}  // namespace

void BindConvert(py::module_& module) {
  module.def("expand_inputs", &ExpandInputs, py::arg("paths"), py::arg("recursive") = false,
             "(files, errors): directories replaced by the AGE files in them, as the tool does");
  module.def("plan_input_names", &PlanInputNames, py::arg("files"), py::arg("out_dir"),
             py::arg("to"),
             "[(file, reason)]: why a file's output name is held by an earlier file of the run "
             "(empty when it is free), as one run of the tool decides it");
  module.def("check_convert_settings", &CheckSettings, py::arg("settings"),
             "Raises ValueError for convert keywords the converter would refuse");
  module.def("convert_files", &ConvertFiles, py::arg("files"), py::arg("out_dir"),
             py::arg("settings"), py::arg("input_dir"),
             "Converts files with the tool's converter and the options of `settings` (the "
             "keywords of varlo.convert, their values as the command line writes them), "
             "relative inputs read from input_dir and named as given: "
             "[(input, output, outcome, reason, changes)], output empty when nothing was stored, "
             "changes how the stored data differ from the input's");
}

}  // namespace varlo::python
