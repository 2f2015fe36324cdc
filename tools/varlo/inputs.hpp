// The files a command works on: files as named, directories replaced by the AGE files they
// hold (*.dat and *.age in any letter case, not recursive, sorted by name).
#pragma once

#include <string>
#include <vector>

#include "convert/age_file.hpp"

namespace varlo::cli {

struct InputList {
  std::vector<std::string> files;   // in the order given
  std::vector<std::string> errors;  // "<dir>: why", for directories that gave no file
};

// Names that are neither directories nor existing files stay in the list, so that the
// command reports them like any file it cannot open.
InputList ExpandInputs(const std::vector<std::string>& arguments);

// The batch's view of a path: the directory (ending in '/') and the name.
struct BatchPath {
  std::string directory;
  std::string name;
};
BatchPath SplitBatchPath(const std::string& path);

// Why the tool does not take the file that the reader inspected at `path`, or empty when it
// does: the reader's refusal, or a path that the plug-in's batch cannot carry. Every command
// asks this one question, so that info and convert accept the same files.
std::string InputProblem(const std::string& path, const AgeFile& file);

}  // namespace varlo::cli
