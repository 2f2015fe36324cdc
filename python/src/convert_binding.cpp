#include "convert_binding.hpp"

#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "errors.hpp"
#include "interrupt_scope.hpp"
#include "lib/convert_command.hpp"
#include "lib/convert_job.hpp"
#include "lib/inputs.hpp"
#include "lib/output_names.hpp"
#include "lib/record_writers.hpp"

namespace py = pybind11;

namespace varlo::python {
namespace {

using Paths = std::vector<py::bytes>;
// (input, why refused); (input, output, outcome, reason).
using Planned = std::vector<std::tuple<py::bytes, std::string>>;
using Reports = std::vector<std::tuple<py::bytes, py::bytes, std::string, std::string>>;

std::vector<std::string> Strings(const Paths& paths) {
  std::vector<std::string> strings;
  for (const py::bytes& path : paths) strings.push_back(PathArgument(path));
  return strings;
}

Paths Bytes(const std::vector<std::string>& paths) {
  return {paths.begin(), paths.end()};
}

lib::OutputFormat FormatNamed(const std::string& name) {
  if (name == "rec") return lib::OutputFormat::kRec;
  if (name == "wav") return lib::OutputFormat::kWav;
  if (name == "csv") return lib::OutputFormat::kCsv;
  if (name == "h5") return lib::OutputFormat::kH5;
  throw std::invalid_argument("to must be \"rec\", \"wav\", \"csv\" or \"h5\", not \"" + name +
                              "\"");
}

std::tuple<Paths, std::vector<std::string>> ExpandInputs(const Paths& arguments) {
  lib::InputList inputs;
  {
    py::gil_scoped_release without_gil;
    // varlo.convert takes a directory's own files only, and has no option for more.
    inputs = lib::ExpandInputs(Strings(arguments), false, lib::Dash::kPath, "");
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

Reports ConvertFiles(const Paths& files, const py::bytes& out_dir, const std::string& to,
                     bool force, const py::bytes& input_dir) {
  lib::ConvertOptions options;
  options.inputs = Strings(files);
  options.input_directory = PathArgument(input_dir);
  options.output_directory = PathArgument(out_dir);
  options.format = FormatNamed(to);
  options.output.force = force;
  if (options.output_directory.empty()) throw std::invalid_argument("out_dir is empty");

  Reports results;
  {
    py::gil_scoped_release without_gil;
    const InterruptScope interrupts;
    lib::SilentReports silent;
    const std::vector<lib::JobOutcome> outcomes = lib::ConvertFiles(options, silent);
    py::gil_scoped_acquire with_gil;
    for (const lib::JobOutcome& r : outcomes) {
      results.emplace_back(py::bytes(r.input), py::bytes(r.output), OutcomeOf(r), r.reason);
    }
  }
  return results;
}

}  // namespace

void BindConvert(py::module_& module) {
  module.def("expand_inputs", &ExpandInputs, py::arg("paths"),
             "(files, errors): directories replaced by the AGE files in them, as the tool does");
  module.def("plan_input_names", &PlanInputNames, py::arg("files"), py::arg("out_dir"),
             py::arg("to"),
             "[(file, reason)]: why a file's output name is held by an earlier file of the run "
             "(empty when it is free), as one run of the tool decides it");
  module.def("convert_files", &ConvertFiles, py::arg("files"), py::arg("out_dir"), py::arg("to"),
             py::arg("force"), py::arg("input_dir"),
             "Converts files with the tool's converter, outputs named after their inputs, "
             "relative inputs read from input_dir and named as given: "
             "[(input, output, outcome, reason)], output empty when nothing was stored");
}

}  // namespace varlo::python
