#include "scan_binding.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <vector>

#include "errors.hpp"
#include "lib/campaign.hpp"
#include "lib/scan_report.hpp"
#include "lib/span_plan.hpp"

namespace py = pybind11;

namespace varlo::python {
namespace {

// The scanned entries, kept on the C++ side: Python asks for the report and for plans.
class Inventory {
 public:
  Inventory(const std::vector<py::bytes>& paths, bool recursive,
            const std::optional<std::string>& tolerance) {
    std::vector<std::string> arguments;
    for (const py::bytes& path : paths) arguments.push_back(PathArgument(path));
    if (tolerance) {
      std::string error;
      report_.tolerance = lib::ParseTolerance(*tolerance, error);
      if (!report_.tolerance) throw py::value_error(error);
    }
    {
      py::gil_scoped_release unlocked;
      report_.files =
          lib::ScanInputTable(arguments, recursive, errors_, lib::Dash::kPath, "recursive=True");
      report_.coverage = lib::ComputeCoverage(report_.files, {report_.tolerance});
      entries_.reserve(report_.files.size());
      for (std::size_t i = 0; i < report_.files.size(); ++i)
        entries_.push_back(report_.files.entry(i));
    }
  }

  // What `varlo scan --json` prints for the same inputs.
  std::string Json() const {
    std::string json;
    lib::WriteScanJson(report_, -1, [&json](std::string_view text) { json += text; });
    return json;
  }

  // Each entry's path as the system names it, for opening: the report's names are escaped.
  std::vector<py::bytes> Paths() const {
    std::vector<py::bytes> paths;
    paths.reserve(entries_.size());
    for (const lib::ScanEntry& e : entries_) paths.emplace_back(e.path);
    return paths;
  }

  const std::vector<std::string>& errors() const { return errors_; }

  // The identifiers of the files that hold time, ascending.
  std::vector<int> Identifiers() const {
    std::vector<int> identifiers;
    for (const lib::Coverage& c : report_.coverage) identifiers.push_back(c.identifier);
    return identifiers;
  }

  std::size_t size() const { return report_.files.size(); }
  std::size_t accepted() const { return report_.files.size() - report_.files.refused(); }

  // The plan of `identifier`'s frames from `from` to `to` (ISO times, None for the first
  // start and the last end): a dict of first (seconds, nanoseconds), period_ns, frames,
  // layout (the entry whose rate and channels the frames have), pieces (entry, frame,
  // frames, place per row) and gaps (place, frames per row). ValueError with the reason
  // for a window the files cannot fill.
  py::dict Plan(int identifier, const std::optional<std::string>& from,
                const std::optional<std::string>& to) const {
    if (identifier < 0 || identifier > 65535)
      throw py::value_error("an identifier is a number from 0 to 65535, not " +
                            std::to_string(identifier));
    lib::SpanPlan plan;
    const std::string why = lib::PlanSpan(entries_, static_cast<std::uint16_t>(identifier),
                                          Moment(from), Moment(to), plan);
    if (!why.empty()) throw py::value_error(why);
    py::array_t<std::int64_t> pieces(
        {static_cast<py::ssize_t>(plan.pieces.size()), py::ssize_t{4}});
    auto p = pieces.mutable_unchecked<2>();
    for (std::size_t i = 0; i < plan.pieces.size(); ++i) {
      const lib::SpanPiece& piece = plan.pieces[i];
      const auto row = static_cast<py::ssize_t>(i);
      p(row, 0) = static_cast<std::int64_t>(piece.entry);
      p(row, 1) = piece.frame;
      p(row, 2) = piece.frames;
      p(row, 3) = piece.place;
    }
    py::array_t<std::int64_t> gaps({static_cast<py::ssize_t>(plan.gaps.size()), py::ssize_t{2}});
    auto g = gaps.mutable_unchecked<2>();
    for (std::size_t i = 0; i < plan.gaps.size(); ++i) {
      g(static_cast<py::ssize_t>(i), 0) = plan.gaps[i].place;
      g(static_cast<py::ssize_t>(i), 1) = plan.gaps[i].frames;
    }
    py::dict answer;
    answer["first"] = py::make_tuple(plan.first.seconds, plan.first.nanoseconds);
    answer["period_ns"] = plan.period;
    answer["frames"] = plan.frames;
    answer["layout"] = plan.layout;
    answer["pieces"] = pieces;
    answer["gaps"] = gaps;
    return answer;
  }

 private:
  static std::optional<lib::Instant> Moment(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::optional<lib::Instant> moment = lib::ParseIsoInstant(*text);
    if (!moment) throw py::value_error("'" + *text + "' is not a UTC time");
    return moment;
  }

  lib::ScanReport report_;
  std::vector<lib::ScanEntry> entries_;  // the report's files unpacked, for the plans
  std::vector<std::string> errors_;
};

}  // namespace

void BindScan(py::module_& module) {
  py::class_<Inventory>(module, "Inventory",
                        "The files of paths (files or directories, as `varlo scan` takes them) "
                        "scanned: headers and sizes only.")
      .def(py::init<const std::vector<py::bytes>&, bool, const std::optional<std::string>&>(),
           py::arg("paths"), py::arg("recursive"), py::arg("tolerance"))
      .def("json", &Inventory::Json, "What `varlo scan --json` prints for the same inputs")
      .def("paths", &Inventory::Paths, "Each file's path as bytes, in the report's order")
      .def_property_readonly("errors", &Inventory::errors,
                             "Why a directory gave no file, one text each")
      .def("identifiers", &Inventory::Identifiers)
      .def("__len__", &Inventory::size)
      .def_property_readonly("accepted", &Inventory::accepted)
      .def("plan", &Inventory::Plan, py::arg("identifier"), py::arg("start"), py::arg("stop"));
}

}  // namespace varlo::python
