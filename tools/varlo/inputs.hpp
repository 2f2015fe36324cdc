// The files a command works on: files as named, directories replaced by the AGE files they
// hold (*.dat and *.age in any letter case, not recursive, sorted by name).
#pragma once

#include <string>
#include <vector>

namespace varlo::cli {

struct InputList {
  std::vector<std::string> files;   // in the order given
  std::vector<std::string> errors;  // "<dir>: why", for directories that gave no file
};

// Names that are neither directories nor existing files stay in the list, so that the
// command reports them like any file it cannot open.
InputList ExpandInputs(const std::vector<std::string>& arguments);

}  // namespace varlo::cli
