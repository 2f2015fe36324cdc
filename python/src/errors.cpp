/*
 * Carries C++ failures over to Python. The translator installed by RegisterErrors turns a
 * RefusedFile into a ValueError subclass and a FileError into an OSError, each with its path
 * attached. RegisterErrors must run before a RefusedFile is translated, because RaiseRefused calls
 * the type stored there.
 */
#include "errors.hpp"

#include <exception>
#include <stdexcept>
#include <system_error>

#include "age/age_header.hpp"

namespace py = pybind11;

namespace varlo::python {
namespace {

// The errno the system's code stands for, or 0 where it stands for none.
int ErrnoOf(std::error_code system) {
  if (!system) return 0;
  // A system code counts as an errno only if it maps to the generic category; other conditions
  // give 0, and RaiseFileError then passes None.
  const std::error_condition condition = system.default_error_condition();
  return condition.category() == std::generic_category() ? condition.value() : 0;
}

// Never freed: the translator may run until the interpreter is gone.
PyObject* refused_file_error = nullptr;

void RaiseRefused(const RefusedFile& refused) {
  py::object type = py::reinterpret_borrow<py::object>(refused_file_error);
  py::object error = type(py::str(refused.what()));
  error.attr("path") = FileSystemText(refused.path());
  error.attr("outcome") = refused.outcome();
  error.attr("reason") = refused.reason();
  PyErr_SetObject(refused_file_error, error.ptr());
}

void RaiseFileError(const FileError& failure) {
  const int code = ErrnoOf(failure.system());
  py::object os_error = py::reinterpret_borrow<py::object>(PyExc_OSError);
  // OSError(errno, text, filename) becomes the subclass the errno names.
  py::object error = code != 0
                         ? os_error(code, failure.what(), FileSystemText(failure.path()))
                         : os_error(py::none(), failure.what(), FileSystemText(failure.path()));
  // The type is read from the object built, since OSError called with ENOENT returns a
  // FileNotFoundError.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
}

}  // namespace

// The base is initialised before the members, so it copies `reason` before reason_ moves from it.
RefusedFile::RefusedFile(std::string path, std::string outcome, std::string reason)
    : std::runtime_error(reason),
      path_(std::move(path)),
      outcome_(std::move(outcome)),
      reason_(std::move(reason)) {}

const char* OutcomeName(const lib::InputStatus& status) {
  // beyond_batch takes precedence, whatever outcome the status also holds.
  return status.beyond_batch ? "batch_path" : OutcomeName(status.outcome);
}

FileError::FileError(std::string path, const std::string& message, std::error_code system)
    : std::runtime_error(message), path_(std::move(path)), system_(system) {}

const char* OutcomeName(convert::FileOutcome outcome) {
  using convert::FileOutcome;
  switch (outcome) {
    case FileOutcome::kOpened:
      return "opened";
    case FileOutcome::kCannotOpen:
      return "cannot_open";
    case FileOutcome::kNotRegularFile:
      return "not_regular_file";
    case FileOutcome::kSizeUnknown:
      return "size_unknown";
    case FileOutcome::kShorterThanHeader:
      return "shorter_than_header";
    case FileOutcome::kBadChannelCount:
      return "bad_channel_count";
    case FileOutcome::kBadIntervalCode:
      return "bad_interval_code";
    case FileOutcome::kConverted:
      return "converted";
    case FileOutcome::kRecordRefused:
      return "record_refused";
    case FileOutcome::kSamplesRefused:
      return "samples_refused";
    case FileOutcome::kReadFailed:
      return "read_failed";
  }
  // Reached only by a value outside the enumerators above; without a default label, compilers can
  // warn when a new one has no case.
  return "unknown";
}

std::string PathArgument(const py::bytes& path) {
  std::string text(path);
  // A C path ends at its first NUL, so "a\0b" would name the file "a". pybind11 turns the
  // invalid_argument into a ValueError.
  if (text.find('\0') != std::string::npos) {
    throw std::invalid_argument("a path cannot hold a NUL byte");
  }
  return text;
}

py::str FileSystemText(const std::string& bytes) {
  // Uses Python's file system encoding and error handler, so on POSIX undecodable bytes become
  // surrogates that os.fsencode turns back into the same bytes.
  PyObject* text =
      PyUnicode_DecodeFSDefaultAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size()));
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

void RegisterErrors(py::module_& module) {
  const std::string doc =
      "The plug-in would not convert the file: it is shorter than the 2048-byte header, or its\n"
      "header's channel count (" +
      age::ChannelRangeText(" to ") + ") or interval code (" + age::IntervalCodeRangeText(" to ") +
      ") is out of range.\n\n"
      "A ValueError. .path is the file, .outcome the refusal's name (\"shorter_than_header\",\n"
      "\"bad_channel_count\", \"bad_interval_code\") and .reason the words `varlo info` gives.";
  refused_file_error =
      PyErr_NewExceptionWithDoc("varlo.RefusedFileError", doc.c_str(), PyExc_ValueError, nullptr);
  if (refused_file_error == nullptr) throw py::error_already_set();
  // The module gets a reference of its own; the static pointer keeps the first one, so the type
  // outlives removal of the attribute.
  module.add_object("RefusedFileError", py::reinterpret_borrow<py::object>(refused_file_error));

  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      // An exception matching neither handler leaves the lambda, and pybind11 offers it to the
      // translators registered earlier. Both types derive from std::runtime_error, which pybind11
      // by itself would report as a plain RuntimeError.
      if (thrown) std::rethrow_exception(thrown);
    } catch (const RefusedFile& refused) {
      RaiseRefused(refused);
    } catch (const FileError& failure) {
      RaiseFileError(failure);
    }
  });
}

}  // namespace varlo::python
