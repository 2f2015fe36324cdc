#include "convert_binding.hpp"

#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "convert_command.hpp"
#include "errors.hpp"
#include "inputs.hpp"
#include "interrupt_scope.hpp"

namespace py = pybind11;

namespace varlo::python {
namespace {

using Paths = std::vector<py::bytes>;
// (input, record name); (input, output, outcome, reason).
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

cli::OutputFormat FormatNamed(const std::string& name) {
  if (name == "rec") return cli::OutputFormat::kRec;
  if (name == "wav") return cli::OutputFormat::kWav;
  if (name == "csv") return cli::OutputFormat::kCsv;
  throw std::invalid_argument("to must be \"rec\", \"wav\" or \"csv\", not \"" + name + "\"");
}

std::tuple<Paths, std::vector<std::string>> ExpandInputs(const Paths& arguments) {
  cli::InputList inputs;
  {
    py::gil_scoped_release without_gil;
    inputs = cli::ExpandInputs(Strings(arguments));
  }
  return {Bytes(inputs.files), inputs.errors};
}

Planned PlanRecordNames(const Paths& files) {
  std::vector<cli::PlannedFile> plan;
  {
    py::gil_scoped_release without_gil;
    plan = cli::PlanRecordNames(Strings(files));
  }
  Planned planned;
  for (const cli::PlannedFile& file : plan) planned.emplace_back(file.path, file.record_name);
  return planned;
}

Reports ConvertPlanned(const Planned& planned, const py::bytes& out_dir, const std::string& to,
                       bool force, int jobs) {
  cli::ConvertOptions options;
  options.output_directory = PathArgument(out_dir);
  options.format = FormatNamed(to);
  options.output.force = force;
  options.jobs = jobs;
  if (options.output_directory.empty()) throw std::invalid_argument("out_dir is empty");
  std::vector<cli::PlannedFile> files;
  for (const auto& [path, name] : planned) files.push_back({PathArgument(path), name});

  std::vector<cli::FileReport> reports;
  {
    py::gil_scoped_release without_gil;
    const InterruptScope interrupts;
    cli::Console silent(cli::Console::Silent{});
    reports = cli::ConvertPlanned(files, options, silent);
  }
  Reports results;
  for (const cli::FileReport& r : reports) {
    results.emplace_back(py::bytes(r.input), py::bytes(r.output), OutcomeName(r.outcome), r.error);
  }
  return results;
}

}  // namespace

void BindConvert(py::module_& module) {
  module.def("expand_inputs", &ExpandInputs, py::arg("paths"),
             "(files, errors): directories replaced by the AGE files in them, as the tool does");
  module.def("plan_record_names", &PlanRecordNames, py::arg("files"),
             "[(file, record name)]: the names one run gives the files' records, in order");
  module.def("convert_planned", &ConvertPlanned, py::arg("planned"), py::arg("out_dir"),
             py::arg("to"), py::arg("force"), py::arg("jobs") = 1,
             "Converts planned files with the tool's converter: [(input, output, outcome, "
             "reason)], output empty when nothing was stored");
}

}  // namespace varlo::python
