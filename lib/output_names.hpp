// The names of a run's outputs. By the input rule an output takes its input's name with the
// format's extension (a.dat becomes a.wav; the standard input is "stdin"); two inputs of one
// run that would give the same name (d1/a.dat and d2/a.dat, or a.dat and a.age) are a
// clash: the later one is refused, naming both, rather than renamed, so that a name always
// says which input it came from. By the record rule (the host's) the name comes from the
// RecordHeader, and distinct inputs with the same one get -2, -3, ... in input order; the
// outputs of --per day and hour are named by their identifier and period the same way.
// Names differing only in letter case count as the same either way. With --tree each
// output's folder below the output directory is a namespace of its own.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "common/record_naming.hpp"

namespace varlo::lib {

std::string InputBaseName(const std::string& input);

// Why an input is refused when an earlier input of the run holds its output's name.
std::string NameClashReason(const std::string& output, const std::string& holder);

// The folder below its argument that --tree gives the input `path` found in `argument`:
// "" for a file named as itself or found in the argument's own directory, else the
// subdirectories with a trailing '/', "st1011/".
std::string FolderBelow(const std::string& argument, const std::string& path);

class RunNames {
 public:
  // By the input rule: the base name, or nullopt when an earlier input holds it in the
  // folder (then `holder` names that input).
  std::optional<std::string> ClaimInputName(const std::string& input, const std::string& folder,
                                            std::string& holder);
  // In the output directory itself.
  std::optional<std::string> ClaimInputName(const std::string& input, std::string& holder) {
    return ClaimInputName(input, {}, holder);
  }
  // By the record rule, within the folder.
  std::string AssignRecordName(const std::string& folder, const std::string& base);

 private:
  std::map<std::string, std::string> inputs_by_name_;        // lower-cased folder and name -> input
  std::map<std::string, naming::RecordNamer> record_names_;  // per lower-cased folder
};

}  // namespace varlo::lib
