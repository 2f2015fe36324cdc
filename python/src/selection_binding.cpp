/*
 * Turns the channel list and time window that Python gives as text into channel numbers and frame
 * bounds for one open file. Each text is parsed by itself first, then the library resolves them
 * together against the reader's file. A failure at either stage becomes a ValueError with the
 * library's own reason.
 */
#include "selection_binding.hpp"

#include <pybind11/stl.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "lib/selection.hpp"
#include "reader.hpp"

namespace py = pybind11;

namespace varlo::python {
namespace {

std::optional<lib::Position> PositionOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string error;
  std::optional<lib::Position> position = lib::ParsePosition(*text, error);
  // Raising here keeps an empty result unambiguous: it means that no place was given.
  if (!position) throw py::value_error(error);
  return position;
}

// (channel numbers in order, first frame, end frame or None for a stream's unknown end).
std::tuple<std::vector<int>, std::int64_t, std::optional<std::int64_t>> ResolveForPython(
    const Reader& reader, const std::optional<std::string>& channels,
    const std::optional<std::string>& from, const std::optional<std::string>& to) {
  lib::SelectionSpec spec;
  // Parsed before the window, so a bad channel list is the error reported when both are wrong.
  if (channels) {
    std::string error;
    std::optional<std::vector<lib::ChannelRef>> list = lib::ParseChannelList(*channels, error);
    if (!list) throw py::value_error(error);
    spec.channels = std::move(*list);
  }
  spec.from = PositionOf(from);
  spec.to = PositionOf(to);
  lib::Selection selection;
  // An empty text means success; only then is selection used.
  if (std::string problem = lib::ResolveSelection(spec, reader.file(), selection);
      !problem.empty()) {
    throw py::value_error(problem);
  }
  return {std::move(selection.channels), selection.first_frame, selection.end_frame};
}

}  // namespace

void BindSelection(py::module_& module) {
  module.attr("STREAM_WINDOW_WITHOUT_FRAMES") = std::string(lib::kStreamWindowWithoutFrames);
  // The window arguments are start and stop because from is a reserved word in Python.
  module.def("resolve_selection", &ResolveForPython, py::arg("reader"), py::arg("channels"),
             py::arg("start"), py::arg("stop"),
             "The channels (a --channels list, None for all) and the window (--from and --to "
             "places, None for the start and the end) resolved for the reader's file: "
             "(channel numbers, first frame, end frame or None for a stream's unknown end). "
             "Raises ValueError with the reason for a selection the file cannot take.");
}

}  // namespace varlo::python
