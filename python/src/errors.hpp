// What the module raises, thrown as C++ exceptions inside the binding and turned into
// Python's own exceptions at the boundary, so that nothing of C++ reaches the interpreter.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <system_error>

#include "convert/age_file.hpp"
#include "lib/inputs.hpp"

namespace varlo::python {

// The plug-in would not convert the file: its header is short or out of range, or its path
// is one the plug-in's batch cannot carry. Raised in Python as varlo.RefusedFileError, a
// ValueError with .path, .outcome (the name OutcomeName gives) and .reason.
class RefusedFile : public std::runtime_error {
 public:
  RefusedFile(std::string path, std::string outcome, std::string reason);
  const std::string& path() const { return path_; }
  const std::string& outcome() const { return outcome_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string outcome_;
  std::string reason_;
};

// The system would not let the file be opened or read. Raised as OSError (or the subclass
// its errno names, FileNotFoundError and the like) with the path as its filename.
class FileError : public std::runtime_error {
 public:
  // system: the system's code for the cause, as the reader kept it; empty when none.
  FileError(std::string path, const std::string& message, std::error_code system);
  const std::string& path() const { return path_; }
  std::error_code system() const { return system_; }

 private:
  std::string path_;
  std::error_code system_;
};

// The outcome's name as Python shows it: "bad_channel_count", "converted", ...
const char* OutcomeName(convert::FileOutcome outcome);
// A refusal's name: the reader's outcome, or "batch_path" for a path the plug-in's batch
// cannot carry.
const char* OutcomeName(const lib::InputStatus& status);

// A path from Python as the system takes it; raises ValueError for an embedded NUL, which
// would silently name another file.
std::string PathArgument(const pybind11::bytes& path);

// Text from the file system (bytes in no particular encoding) as a Python str, the way
// os.fsdecode makes it.
pybind11::str FileSystemText(const std::string& bytes);

// Adds RefusedFileError to the module and installs the translators.
void RegisterErrors(pybind11::module_& module);

}  // namespace varlo::python
