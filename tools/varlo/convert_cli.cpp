// `varlo convert`: the options of the library's converter, and --to's old use as the format.
#include <iterator>
#include <string>
#include <vector>

#include "cli_validators.hpp"
#include "command.hpp"
#include "common/exit_status.hpp"
#include "lib/convert_choices.hpp"
#include "lib/convert_command.hpp"
#include "lib/selection.hpp"
#include "library_names.hpp"

namespace varlo::cli {
namespace {

// The blank line at its end parts the examples from the exit status text that Add appends. A raw
// string keeps line breaks as typed, so the layout here is the layout of the footer's text.
constexpr char kConvertFooter[] =
    R"(Places for --from and --to: a frame number (1000), seconds from the first
frame (2.5, 10s), or a UTC time (2024-05-01T12:00:02.5Z). The window holds the
frames from --from up to, not including, --to.

Streams: INPUT "-" reads one AGE file from the standard input, front to back;
its frame count is known only at its end. "-o -" writes the one output to the
standard output. csv streams both ways: a row needs nothing that comes later.
rec and wav go to the standard output only from a file input, since their
headers state the frame count before the frames. h5 never does: HDF5 writes all
over its file, so it needs a seekable file.

Changes to the data: rec, csv and h5 store the values and the rate as they are.
Where a wav file does not, a line on stderr says so once it is stored: the
factor --normalize applied, a rate rounded to a whole one (7812.5 Hz to 7813),
samples beyond the range of int24 or int32 (clipped) or, as float, beyond full
scale (which audio tools clip), with their count. --strict fails such a file
instead (exit status 1) and keeps none of its output.

Examples:
  varlo convert station.dat -o out --format wav
  varlo convert -r /data/campaign -o h5 --format h5 --name record --compress
  varlo convert station.dat -o - --format csv --from 10s --to 20s --channels 1,3
  varlo convert day/ -o wav --format wav --sample int24 --normalize -j 4

)";

// Ties the subcommand's name to the message, so that a usage error in Run is a single return of
// the exit status.
int ConvertUsageError(const std::string& problem) {
  return UsageError("convert", problem);
}

// CLI11 fills the members while it parses, then Run completes one ConvertOptions from them. Flags,
// paths and the job count go straight into options_; choices, window places and channels stay text
// until Run looks them up or parses them.
class ConvertCommand final : public Command {
 public:
  // Binds the options to members by reference, so the object must stay alive and in place from
  // here until parsing is over and Run has read the values.
  CLI::App& Add(CLI::App& app) override {
    CLI::App* convert = app.add_subcommand(
        "convert", "Convert AGE files to record, WAV, CSV or HDF5 files, whole or in part");
    convert->footer(kConvertFooter +
                    ExitStatusHelp("every file was converted",
                                   "one was refused or failed (the others are converted)"));
    convert
        ->add_option("INPUT", options_.inputs,
                     "AGE files, directories of them, or - for the standard input")
        ->required();
    AddRecursiveFlag(*convert, options_.recursive);
    convert
        ->add_option("-o,--output", options_.output_directory,
                     "Directory for the outputs (made when missing), or - for the standard "
                     "output (csv; rec and wav from a file input)")
        ->required();
    // No default is captured: an empty format_ tells Run that the option was not given, which it
    // must know to judge a format named through --to.
    convert
        ->add_option("--format", format_,
                     "rec (the host's record: RecordHeader and float32 frames), wav, csv, h5 "
                     "(HDF5); default rec")
        ->check(CLI::IsMember(ChoiceNames(kFormatChoices)));
    convert->add_option("--from", from_, "The window's first frame: a frame, seconds or UTC time")
        ->check(WindowPlace());
    // A vector option would otherwise take the words after it too. With expected(1), "--to 20s
    // station.dat" leaves the file name to INPUT, while TakeAll keeps the values of a repeated
    // --to, so "--to wav --to 20s" arrives as two entries for Run to sort out.
    convert->add_option("--to", to_, "The window's end, not included: a frame, seconds or UTC time")
        ->check(WindowEnd())
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    convert
        ->add_option("--channels", channels_,
                     "Channels in output order: numbers (1,3) or identifiers (ch101,ch103)")
        ->check(ChannelChoice());
    // The default in the help is read from names_ at this call, so the initialiser of the member
    // is the one place to change it.
    convert
        ->add_option("--name", names_,
                     "input: the input's name (a.dat -> a.wav); record: the identifier and "
                     "start time, as zpkhost names records")
        ->check(CLI::IsMember(ChoiceNames(kNameChoices)))
        ->capture_default_str();
    convert->add_flag("--sidecar", options_.sidecar,
                      "Also write <output>.json: info --json of the input, the selection, the "
                      "exact rate, what it was made from");
    convert
        ->add_option("--sample", sample_,
                     "wav: float (the calibrated values, bit for bit), int24 or int32 (full "
                     "scale 1.0)")
        ->check(CLI::IsMember(ChoiceNames(kSampleChoices)))
        ->capture_default_str();
    convert->add_flag("--normalize", options_.normalize,
                      "wav: scale the peak to just below full scale; the factor is in the file");
    convert
        ->add_option("--time", time_,
                     "csv: relative (seconds from the first frame) or utc (ISO 8601)")
        ->check(CLI::IsMember(ChoiceNames(kTimeChoices)))
        ->capture_default_str();
    convert->add_flag("--compress", options_.compress, "h5: shuffle and deflate the chunks");
    convert->add_flag("--strict", options_.strict,
                      "Fail a file whose data would change (a rounded rate, clipped samples, a "
                      "normalisation factor) and keep no output of it");
    convert->add_flag("--tree", options_.tree,
                      "Mirror the inputs' folders under -o: IN/st1011/a.dat given as IN "
                      "becomes OUT/st1011/a.<ext> (directories are walked to any depth)");
    convert->add_flag("--skip-existing", options_.skip_existing,
                      "Skip an input whose output was made from it as it is now, with these "
                      "options; report any other output as stale and leave it (with --force, "
                      "convert it again)");
    convert
        ->add_option("--per", per_,
                     "file: one output per input; day or hour: one per identifier and UTC "
                     "period, from its consecutive files (1001_20240501, 1001_20240501T06)")
        ->check(CLI::IsMember(ChoiceNames(kPeriodChoices)))
        ->capture_default_str();
    // The default stands in the help text and is not captured, so an absent --gaps stays empty and
    // Run leaves options_.gaps as it was.
    convert
        ->add_option("--gaps", gaps_,
                     "With --per day|hour, where no file holds frames: fill (NaN; 0 in WAV's "
                     "integers, the default) or split (a new output after the gap)")
        ->check(CLI::IsMember(ChoiceNames(kGapChoices)));
    // The lower bound matters further on: ConvertFiles casts the number to an unsigned type, where
    // -1 would become huge and be clamped to one worker per file.
    convert->add_option("-j,--jobs", options_.jobs, "Files converted at once")
        ->check(CLI::Range(1, 256))
        ->capture_default_str();
    AddOutputFlags(*convert, options_.output);
    return *convert;
  }

  // Settles the format and the window's end first, since --to may hold either, then fills in the
  // other choices and checks how they combine. Each usage error returns before RunConvert is
  // called, so a wrong command line makes no output directory and no file.
  int Run(Console& console) override {
    std::string error;  // the options' checks have parsed these already
    std::string format_in_to;
    // Sorts the --to values by kind, in whatever order they came: from "wav" and "20s" the first
    // becomes format_in_to and the second the window's end. A second value of the same kind is
    // refused rather than replacing the first.
    for (const std::string& to : to_) {
      if (!IsConvertFormat(to)) {
        // This relies on selection.to being unset when Run starts, so one object serves one run; a
        // second call would take its own earlier value for a repeated --to.
        if (options_.selection.to) {
          return ConvertUsageError("--to names the window's end once only");
        }
        options_.selection.to = ParsePosition(to, error);
      } else if (!format_in_to.empty()) {
        return ConvertUsageError("--to names the format once only");
      } else {
        format_in_to = to;
      }
    }
    // Naming the format twice is refused even when both agree, as in "--format wav --to wav".
    if (!format_in_to.empty() && !format_.empty()) {
      return ConvertUsageError("--format " + format_ + " and --to " + format_in_to +
                               " both name the format; --to is the window's end");
    }
    // A message and not a failure: the conversion goes on with that format. It goes to stderr, so
    // it cannot mix with csv rows on the standard output.
    if (!format_in_to.empty()) {
      console.Error("--to " + format_in_to + " names the format; use --format " + format_in_to +
                    " (--to is the window's end)");
    }
    // With neither option given, Choose finds no match and value_or supplies rec, the default that
    // the help states.
    options_.format = Choose(kFormatChoices, format_in_to.empty() ? format_ : format_in_to)
                          .value_or(OutputFormat::kRec);
    if (!from_.empty()) options_.selection.from = ParsePosition(from_, error);
    // Dereferencing is sound because ChannelChoice has accepted this same text; loosening that
    // check would need a test here.
    if (!channels_.empty()) options_.selection.channels = *ParseChannelList(channels_, error);
    // The checks have taken only names the tables hold.
    options_.names = *Choose(kNameChoices, names_);
    options_.wav_sample = *Choose(kSampleChoices, sample_);
    options_.csv_time = *Choose(kTimeChoices, time_);
    options_.per = *Choose(kPeriodChoices, per_);
    if (!gaps_.empty()) options_.gaps = Choose(kGapChoices, gaps_);
    // Catches options that are valid alone but not together, such as --compress with csv.
    // ConvertFiles makes the same check for its other callers, but there the answer is a refused
    // outcome and not a usage error.
    if (const std::string problem = ConvertUsageProblem(options_); !problem.empty()) {
      return ConvertUsageError(problem);
    }
    // The "input -> output" lines go to the standard output, which with "-o -" carries the data;
    // RunConvert leaves out the line for such an output.
    return RunConvert(options_, console, stdout);
  }

 private:
  ConvertOptions options_;
  std::string format_;           // empty: not given
  std::vector<std::string> to_;  // the window's end; a format name, as scripts wrote it once
  // Run dereferences the result of looking up this and the other defaults below, and an option
  // that is not given is not checked while parsing. Each default must therefore be a name in its
  // table.
  std::string names_ = "input";
  std::string channels_;
  std::string from_;
  std::string sample_ = "float";
  std::string time_ = "relative";
  std::string per_ = "file";
  std::string gaps_;  // empty: not given
};

}  // namespace

std::unique_ptr<Command> MakeConvertCommand() {
  return std::make_unique<ConvertCommand>();
}

}  // namespace varlo::cli
