// The names of a run's outputs. By the input rule an output takes its input's name with the
// format's extension (a.dat becomes a.wav; the standard input is "stdin"); two inputs of one
// run that would give the same name (d1/a.dat and d2/a.dat, or a.dat and a.age) are a
// clash: the later one is refused, naming both, rather than renamed, so that a name always
// says which input it came from. By the record rule (the host's) the name comes from the
// RecordHeader, and distinct inputs with the same one get -2, -3, ... in input order.
// Names differing only in letter case count as the same either way.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "common/record_naming.hpp"

namespace varlo::lib {

std::string InputBaseName(const std::string& input);

// Why an input is refused when an earlier input of the run holds its output's name.
std::string NameClashReason(const std::string& output, const std::string& holder);

class RunNames {
 public:
  // By the input rule: the base name, or nullopt when an earlier input holds it (then
  // `holder` names that input).
  std::optional<std::string> ClaimInputName(const std::string& input, std::string& holder);
  // By the record rule.
  std::string AssignRecordName(const std::string& base) { return record_names_.Assign(base); }

 private:
  std::map<std::string, std::string> inputs_by_name_;  // lower-cased name -> input
  naming::RecordNamer record_names_;
};

}  // namespace varlo::lib
