// `varlo scan`: the options of scan_command.hpp's survey.
#include <string>

#include "cli_validators.hpp"
#include "command.hpp"
#include "common/exit_status.hpp"
#include "lib/campaign.hpp"
#include "library_names.hpp"
#include "scan_command.hpp"

namespace varlo::cli {
namespace {

// Turns the command line of `varlo scan` into a ScanOptions and hands it to RunScan. Add must run
// first: it ties each option to a member by reference, so parsing writes straight into this
// object, which has to stay in place until Run. Values that need converting wait in members of
// their own, and Run turns them into options_ before the scan starts.
class ScanCommand final : public Command {
 public:
  CLI::App& Add(CLI::App& app) override {
    CLI::App* scan = app.add_subcommand(
        "scan",
        "List AGE files one line each, then each identifier's coverage with its gaps and "
        "overlaps");
    scan->footer(
        "Each file's line: path, identifier, start and end in UTC (with the decimals its rate "
        "needs), rate, channels, frames, duration as h:mm:ss.fff, then ok (naming the trailing "
        "bytes of a file cut inside a frame) or the reason it is refused. Each identifier's "
        "coverage follows: its files by start, the first start, the last end, the span, the "
        "time recorded, every gap and overlap between its files larger than the tolerance, "
        "and what its files should not hold: a change of rate, channel count or channel "
        "identifiers from one file to the next by start, a file that starts before the one "
        "listed before it, a file cut inside a frame. Only headers and sizes are read, "
        "several files at once.\n\n"
        "Examples:\n"
        "  varlo scan -r /data/campaign\n"
        "  varlo scan --json /data/campaign | jq '.coverage[].gaps'\n"
        "  varlo scan /data/campaign --plot coverage.png\n\n" +
        ExitStatusHelp("every file was accepted",
                       "one was refused, a directory held no AGE file or the picture could not "
                       "be stored whole"));
    // Being required, an empty list of inputs ends at parsing and does not reach Run.
    scan->add_option("PATH", options_.inputs, "AGE files, or directories of them")->required();
    AddRecursiveFlag(*scan, options_.recursive);
    // The option is kept so that --csv can name it in excludes below.
    CLI::Option* json = scan->add_flag("--json", json_,
                                       "Print the same facts as one JSON object (files, coverage)");
    // Giving --json and --csv together is a parsing error, so at most one of the two flags is set
    // when Run picks the format.
    scan->add_flag("--csv", csv_,
                   "Print the same facts as one CSV table with a kind column (file, coverage, "
                   "gap, overlap, rate_change, channel_count_change, channel_identifiers_change, "
                   "backward_start, cut, total)")
        ->excludes(json);
    // Bound to text rather than to options_.tolerance, so that an option not given stays apart
    // from any number that was.
    scan->add_option("--tolerance", tolerance_,
                     "Seconds between one file's end and the next start that still count as "
                     "contiguous (default: one sample interval)")
        ->check(ToleranceSeconds());
    // Kept for --force, which needs it. PictureName looks at the name during parsing, before any
    // input is scanned.
    CLI::Option* plot =
        scan->add_option("--plot", options_.plot,
                         "Also draw the coverage as a timeline picture, one row per identifier "
                         "(.png, .svg or .pdf)")
            ->check(PictureName());
    // The report goes to standard output, so the picture is the one file that could be replaced;
    // --force without --plot is therefore refused.
    scan->add_flag("--force", options_.force, "Replace the --plot picture if it exists already")
        ->needs(plot);
    return *scan;
  }

  int Run(Console& console) override {
    // With neither flag the format is kText.
    options_.format = json_ ? ScanFormat::kJson : csv_ ? ScanFormat::kCsv : ScanFormat::kText;
    std::string checked;  // the validator has refused what this would refuse
    // When the text is empty the tolerance stays nullopt, which stands for one sample interval.
    if (!tolerance_.empty()) options_.tolerance = ParseTolerance(tolerance_, checked);
    // RunScan's answer is the exit status: 0 or 1, as its header describes.
    return RunScan(options_, console);
  }

 private:
  ScanOptions options_;
  bool json_ = false;
  bool csv_ = false;
  std::string tolerance_;  // seconds, as given
};

}  // namespace

std::unique_ptr<Command> MakeScanCommand() {
  return std::make_unique<ScanCommand>();
}

}  // namespace varlo::cli
