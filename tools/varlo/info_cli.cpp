// `varlo info`: the header of each file as a person reads it, or as JSON, or scan's line.
#include <cstdio>
#include <string>
#include <vector>

#include "command.hpp"
#include "common/exit_status.hpp"
#include "lib/header_info.hpp"
#include "lib/inputs.hpp"
#include "library_names.hpp"
#include "scan_command.hpp"

namespace varlo::cli {
namespace {

// Collects the options while CLI11 parses, then prints one of three forms. A refused file does not
// end the run: it is still shown, and the refusal is remembered for the exit status.
class InfoCommand final : public Command {
 public:
  CLI::App& Add(CLI::App& app) override {
    CLI::App* info = app.add_subcommand(
        "info", "Show the header of AGE files, and why the plug-in would refuse one");
    info->footer(
        "Examples:\n"
        "  varlo info station.dat\n"
        "  varlo info --json -r /data/campaign | jq '.[] | select(.accepted | not) | .file'\n"
        "  cat station.dat | varlo info -\n\n" +
        ExitStatusHelp("every file was accepted",
                       "one was refused or a directory held no AGE file"));
    info->add_option("FILE", files_, "AGE files, directories of them, or - for the standard input")
        ->required();
    AddRecursiveFlag(*info, recursive_);
    // The option is kept in a variable because --brief has to name it in excludes; Run can then
    // test brief_ first without losing a --json.
    CLI::Option* json =
        info->add_flag("--json", json_, "Print the same as a JSON array, one object per file");
    info->add_flag("--brief", brief_, "Print the one line per file that 'varlo scan' prints")
        ->excludes(json);
    return *info;
  }

  int Run(Console& console) override {
    // Checked on the arguments as given, before a file is opened or anything is printed.
    if (const std::string problem = StandardInputProblem(files_); !problem.empty()) {
      return UsageError("info", problem);
    }
    if (brief_) return RunBriefInfo(files_, recursive_, console);
    const InputList inputs = ExpandInputs(files_, recursive_, Dash::kStandardInput);
    bool failed = !inputs.errors.empty();
    for (const std::string& error : inputs.errors) console.Error(error);
    // Filled file by file and printed after the loop, so that the output is one valid JSON
    // document; with no files it is an empty array.
    nlohmann::json all = nlohmann::json::array();
    for (std::size_t i = 0; i < inputs.files.size(); ++i) {
      const FileInfo info = InspectInput(inputs.files[i]);
      // The reason goes to stderr, apart from the text or JSON on the standard output.
      if (info.refusal) {
        failed = true;
        console.Error(info.path + ": " + *info.refusal);
      }
      if (json_) {
        all.push_back(InfoJson(info));
      } else {
        // The blank line goes before each file but the first, so the output neither starts nor
        // ends with an extra one.
        std::fputs(((i > 0 ? "\n" : "") + InfoText(info)).c_str(), stdout);
      }
    }
    // Names are escaped into UTF-8; the handler only guards the run against any other text.
    if (json_) std::puts(all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    // A single refused file or failed input decides the status, however many others were accepted.
    return failed ? kExitFailed : kExitOk;
  }

 private:
  std::vector<std::string> files_;
  bool recursive_ = false;
  bool json_ = false;
  bool brief_ = false;
};

}  // namespace

// The class is local to this source file, so the rest of the tool gets it through this function
// and the Command interface.
std::unique_ptr<Command> MakeInfoCommand() {
  return std::make_unique<InfoCommand>();
}

}  // namespace varlo::cli
