// _varlo: the compiled half of the varlo package. The package's Python code builds the
// results; here the library resolves selections and the core reads and converts, without the GIL.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>

#include "common/switch_names.hpp"
#include "convert_binding.hpp"
#include "errors.hpp"
#include "lib/header_info.hpp"
#include "lib/recording_facts.hpp"
#include "lib/time_model.hpp"
#include "reader.hpp"
#include "scan_binding.hpp"
#include "selection_binding.hpp"
#include "span_read.hpp"

namespace py = pybind11;

namespace varlo::python {
namespace {

// What the shared messages call the switches that mend what they report, in Python's words:
// the keyword arguments. varlo.convert names its outputs by their inputs only, so a clash of
// names is not told to name them by the record.
constexpr text::SwitchNames kPythonSwitches{"force=True", "channels", ""};

// What `varlo info --json` prints for the file, as compact JSON text.
std::string InfoJsonText(const std::string& path) {
  // Declared outside the inner block so that it outlives the GIL release. What follows the block
  // works with Python again and needs the GIL back.
  lib::FileInfo info;
  {
    convert::OpenOptions options = SignalAwareOptions();
    // Opening may wait for a slow disk or a pipe's writer, and other Python threads can run
    // meanwhile. The signal callback in the options takes the GIL back by itself while it asks
    // Python.
    py::gil_scoped_release without_gil;
    info = lib::InspectFile(path, std::move(options));
  }
  // Has to stand after the block, because it looks at the interpreter's error state, and before
  // the JSON is returned: a wait ended by Ctrl-C leaves KeyboardInterrupt set, and Python reports
  // a SystemError for a function that returns a value with an exception set.
  RaisePendingSignal();
  // File names need not be UTF-8; such bytes become U+FFFD, as in the tool's output.
  return lib::InfoJson(info).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

py::list ChannelTuples(const convert::AgeFile& file) {
  // Looked up once for the whole list. The wrapped scales stay single precision in Python, whose
  // own float is a double: a single-precision 0.1 would otherwise show as 0.10000000149011612.
  py::object float32 = py::module_::import("numpy").attr("float32");
  py::list channels;
  for (const convert::ChannelInfo& c : file.channels()) {
    channels.append(py::make_tuple(c.number, c.identifier, c.gain_code, c.gain,
                                   float32(c.pos_scale), float32(c.neg_scale)));
  }
  return channels;
}

py::bytes RecordHeaderBytes(const convert::AgeFile& file) {
  const record::HeaderBytes header = file.RecordHeader();
  // py::bytes copies exactly the given length, NULs included, so the result does not hang on the
  // local header, which is gone after the return.
  return {reinterpret_cast<const char*>(header.data()), header.size()};
}

void BindReader(py::module_& module) {
  // Reader holds a mutex and can be neither copied nor moved, so the factory gives pybind11 a
  // pointer that the Python object then owns. Paths come in as bytes and go out through
  // FileSystemText. The properties are worked out at each access from the open file, without the
  // reader's lock; rate and period_ns answer 0 where the file gives no value.
  py::class_<Reader>(module, "Reader",
                     "An AGE file opened for reading. Raises RefusedFileError for a file the "
                     "plug-in refuses, OSError for one that cannot be read.")
      .def(py::init([](py::bytes path) { return new Reader(PathArgument(path)); }), py::arg("path"))
      .def_property_readonly("path", [](const Reader& r) { return FileSystemText(r.path()); })
      .def_property_readonly(
          "frames", [](const Reader& r) { return r.file().frames(); },
          "Whole frames after the header; None for a stream")
      .def_property_readonly("streaming", [](const Reader& r) { return r.file().streaming(); })
      .def_property_readonly(
          "rate", [](const Reader& r) { return r.file().sample_rate().value_or(0.0); },
          "Samples per second, exactly")
      .def_property_readonly(
          "period_ns",
          [](const Reader& r) { return lib::FramePeriod(r.file().interval_code()).value_or(0); },
          "The time from one frame to the next in nanoseconds, exactly (128000 at 7812.5 Hz)")
      .def_property_readonly(
          "start_seconds", [](const Reader& r) { return r.file().start_seconds(); },
          "The recording's start in seconds since 1970 UTC, for any year")
      .def_property_readonly("channel_count",
                             [](const Reader& r) { return r.file().channel_count(); })
      .def_property_readonly(
          "channels", [](const Reader& r) { return ChannelTuples(r.file()); },
          "(number, identifier, gain_code, gain, pos_scale, neg_scale) per channel")
      .def_property_readonly("identifier", [](const Reader& r) { return r.file().identifier(); })
      .def_property_readonly(
          "column_names", [](const Reader& r) { return lib::ColumnNames(r.file().channels()); },
          "Each channel's name in tables, as every output names it (ch101), unique in the file")
      .def_property_readonly(
          "free_text", [](const Reader& r) { return py::bytes(std::string(r.file().free_text())); },
          "The header's free text, bytes as stored, without trailing blanks and NULs")
      .def_property_readonly("float_samples",
                             [](const Reader& r) { return r.file().float_samples(); })
      .def_property_readonly(
          "record_header", [](const Reader& r) { return RecordHeaderBytes(r.file()); },
          "The 2048-byte RecordHeader the plug-in hands its host")
      .def("read", &Reader::Read, py::arg("first"), py::arg("count"), py::arg("channels"),
           py::arg("threads") = SlicedReader::kDefaultThreads,
           "Frames first .. first + count - 1 of the channels (1-based, empty for all) in a new "
           "(frames, channels) float32 array; a large read is spread over up to `threads` "
           "threads, one per 16 MiB at least")
      .def("read_into", &Reader::ReadInto, py::arg("first"), py::arg("count"), py::arg("channels"),
           py::arg("out"), py::arg("threads") = SlicedReader::kDefaultThreads,
           "The same into the first rows of out; answers the frames read");
  // Joins pieces of several files in one array. With the rows (a, 500, 100, 0) and (b, 0, 50,
  // 100), 100 frames of a from frame 500 fill rows 0 to 99 of out, and the first 50 of b fill rows
  // 100 to 149.
  module.def(
      "read_pieces",
      [](const std::vector<std::tuple<Reader*, std::int64_t, std::int64_t, std::int64_t>>& rows,
         const std::vector<int>& channels, py::array& out, int threads, std::int64_t share_bytes) {
        std::vector<SpanPiece> pieces;
        pieces.reserve(rows.size());
        // The Reader pointers are borrowed from the Python objects in the argument, not owned, so
        // a piece must not outlive this call.
        for (const auto& [reader, frame, count, row] : rows)
          pieces.push_back({reader, frame, count, row});
        return ReadPieces(pieces, channels, out, threads, share_bytes);
      },
      py::arg("pieces"), py::arg("channels"), py::arg("out"), py::arg("threads"),
      py::arg("share_bytes"),
      "Each (reader, frame, count, row) piece's frames of the channels (1-based) into its rows "
      "of out, side by side on up to `threads` threads, one per share_bytes of output at "
      "least; answers the frames each piece read");
}

}  // namespace
}  // namespace varlo::python

// Runs when Python imports _varlo. An exception from any step makes the import fail.
PYBIND11_MODULE(_varlo, module) {
  module.doc() = "The compiled reader and converter behind the varlo package.";
  module.attr("__version__") = VARLO_VERSION_TEXT;
  // Set before any function is bound, so that messages raised through the module name keyword
  // arguments and not command-line switches.
  varlo::text::UseSwitchNames(varlo::python::kPythonSwitches);
  // Without these translators pybind11 would turn RefusedFile and FileError into a plain
  // RuntimeError, since both derive from std::runtime_error.
  varlo::python::RegisterErrors(module);
  // Comes before BindSelection, whose resolve_selection takes a Reader: pybind11 writes a
  // function's signature when it is defined, and names a type in Python's words only if it is
  // registered by then.
  varlo::python::BindReader(module);
  varlo::python::BindConvert(module);
  varlo::python::BindSelection(module);
  varlo::python::BindScan(module);
  // PathArgument reads a Python bytes object, so it runs here with the GIL held, before
  // InfoJsonText releases it.
  module.def(
      "info_json",
      [](py::bytes path) { return varlo::python::InfoJsonText(varlo::python::PathArgument(path)); },
      py::arg("path"), "What `varlo info --json` prints for the file, as one JSON object");
}
