/*
 * Settles which files a command works on and whether the batch can carry them. ExpandInputs goes
 * by names and directory entries alone, keeping the arguments' order and collecting unusable
 * directories as errors beside the files. InputProblem comes once a file has been inspected: the
 * reader's refusal goes first, then the limits on the two parts that SplitBatchPath cuts.
 */
#include "inputs.hpp"

#include <algorithm>
#include <filesystem>

#include "batch/batch.hpp"

namespace varlo::cli {
namespace {

namespace fs = std::filesystem;

// Folds ASCII letters only, whatever the locale. A file named just ".dat" has no extension by the
// path rules and is left out.
bool IsAgeName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return extension == ".dat" || extension == ".age";
}

}  // namespace

InputList ExpandInputs(const std::vector<std::string>& arguments) {
  InputList list;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (!fs::is_directory(argument, error)) {
      list.files.push_back(argument);
      continue;
    }
    std::vector<std::string> found;
    fs::directory_iterator entries(argument, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      std::error_code ignored;
      if (entries->is_regular_file(ignored) && IsAgeName(entries->path())) {
        found.push_back(entries->path().string());
      }
    }
    // A failed step also ends the loop, and the names found so far are dropped: a directory is
    // taken whole or not at all.
    if (error) {
      list.errors.push_back(argument + ": cannot read the directory: " + error.message());
      continue;
    }
    if (found.empty())
      list.errors.push_back(argument + ": no *.dat or *.age files in the directory");
    // Directory entries come in no fixed order.
    std::sort(found.begin(), found.end());
    list.files.insert(list.files.end(), found.begin(), found.end());
  }
  return list;
}

BatchPath SplitBatchPath(const std::string& path) {
  const fs::path as_path(path);
  const std::string parent = as_path.parent_path().string();
  // "a/b.dat" gives "a/" and "b.dat"; a bare "b.dat" gives "./" and "b.dat".
  return {(parent.empty() ? "." : parent) + "/", as_path.filename().string()};
}

std::string InputProblem(const std::string& path, const AgeFile& file) {
  if (!file.ok()) return file.reason();
  // The batch keeps directories and names in 512-character fields and drops trailing
  // blanks.
  const BatchPath batch = SplitBatchPath(path);
  // The directory counts with its closing '/'.
  if (batch.directory.size() > plugin::kPathFieldSize ||
      batch.name.size() > plugin::kPathFieldSize) {
    return "the path is too long for the plug-in's batch (512 characters for the directory and "
           "for the name)";
  }
  if (batch.name.empty() || batch.name.back() == ' ') {
    return "the plug-in's batch cannot pass a file name that is empty or ends in a blank";
  }
  return {};
}

}  // namespace varlo::cli
