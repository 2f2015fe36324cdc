/*
 * Registers the scan and plot subcommands on a CLI11 app and later runs the one that was given.
 * Registration binds each option to a field of the same CampaignArguments, so that object and the
 * app must outlive both the parse and the run. Tolerance, channels and window places are checked
 * during the parse but kept as text; RunCampaignCommand parses them again into the typed options
 * and hands these to RunScan or RunPlot. The order is therefore add, parse, run.
 */
#include "campaign_cli.hpp"

#include "common/exit_status.hpp"
#include "lib/position_text.hpp"
#include "lib/selection.hpp"
#include "library_names.hpp"
#include "picture.hpp"

namespace varlo::cli {
namespace {

// In nanoseconds this is 1e18, which still fits a signed 64-bit integer (up to about 9.2e18); a
// limit ten times as large would not.
constexpr std::int64_t kMaxToleranceSeconds = 1'000'000'000;

// A plain decimal number of seconds: a reader of floating point would take "nan", "inf" and
// "0x10" too, and none of them is a length.
std::optional<Nanos> ParseTolerance(const std::string& text) {
  const std::optional<Nanos> nanos = ParseDecimalSeconds(text);
  if (!nanos || *nanos > kMaxToleranceSeconds * kNanosPerSecond) return std::nullopt;
  return nanos;
}

CLI::Validator ToleranceSeconds() {
  // CLI11 takes an empty string as acceptance and any other as the error that stops the parse. The
  // text arrives by reference but is left as typed, since RunCampaignCommand parses it again.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (!ParseTolerance(text)) {
          return "'" + text + "' is not a number of seconds from 0 to " +
                 std::to_string(kMaxToleranceSeconds) + " (digits and a point, as 0.5 or 2)";
        }
        return {};
      },
      "SECONDS", "ToleranceSeconds");
}

CLI::Validator PositionText() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // The parser's own reason is dropped for one fixed message that lists the accepted forms.
        if (std::string why; !ParsePosition(text, why))
          return "'" + text + "' is not " + kPositionForms;
        return {};
      },
      "TIME", "Position");
}

CLI::Validator ChannelList() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::string error;
        // Here the parser's own message is the one shown, so a failure that left error empty would
        // pass as accepted.
        return ParsePlotChannels(text, error) ? std::string() : error;
      },
      "LIST", "ChannelList");
}

CLI::Validator PictureName() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (!PictureFormatOf(text)) return "'" + text + "' must end in " + kPictureExtensions;
        return {};
      },
      "FILE", "PictureName");
}

void AddScan(CLI::App& app, CampaignArguments& args) {
  CLI::App* scan = app.add_subcommand(
      "scan",
      "List AGE files one line each, then each identifier's coverage with its gaps and overlaps");
  // The app owns the subcommand; this pointer is kept to ask after the parse whether scan was
  // given.
  args.scan_command = scan;
  scan->footer(
      "Each file's line: path, identifier, start and end in UTC (with the decimals its rate "
      "needs), rate, channels, frames, duration as h:mm:ss.fff, then ok (naming the trailing "
      "bytes of a file cut inside a frame) or the reason it is refused. Each identifier's "
      "coverage follows: its files by start, the first start, the last end, the span, the "
      "time recorded, and every gap and overlap between its files larger than the "
      "tolerance. Only headers and sizes are read, several files at once.\n\n"
      "Examples:\n"
      "  varlo scan -r /data/campaign\n"
      "  varlo scan --json /data/campaign | jq '.coverage[].gaps'\n"
      "  varlo scan /data/campaign --plot coverage.png\n\n" +
      ExitStatusHelp("every file was accepted",
                     "one was refused, a directory held no AGE file or the picture could not be "
                     "stored whole"));
  scan->add_option("PATH", args.scan.inputs, "AGE files, or directories of them")->required();
  scan->add_flag("-r,--recursive", args.scan.recursive,
                 "Take in the AGE files of every subdirectory too");
  // Kept because --csv names it below: excludes() works both ways, so the two flags are refused
  // together in either order.
  CLI::Option* json = scan->add_flag("--json", args.scan_json,
                                     "Print the same facts as one JSON object (files, coverage)");
  scan->add_flag("--csv", args.scan_csv,
                 "Print the same facts as one CSV table with a kind column (file, coverage, "
                 "gap, overlap, total)")
      ->excludes(json);
  // Held as text so that an empty string can mean not given, which leaves the tolerance in
  // ScanOptions untouched.
  scan->add_option("--tolerance", args.tolerance,
                   "Seconds between one file's end and the next start that still count as "
                   "contiguous (default: one sample interval)")
      ->check(ToleranceSeconds());
  CLI::Option* plot =
      scan->add_option("--plot", args.scan.plot,
                       "Also draw the coverage as a timeline picture, one row per identifier "
                       "(.png, .svg or .pdf)")
          ->check(PictureName());
  // Without --plot there is no picture to replace, so --force alone is a usage error.
  scan->add_flag("--force", args.scan.force, "Replace the --plot picture if it exists already")
      ->needs(plot);
}

void AddPlot(CLI::App& app, CampaignArguments& args) {
  CLI::App* plot = app.add_subcommand(
      "plot", "Draw AGE recordings: a panel per channel on a shared UTC time axis");
  args.plot_command = plot;
  plot->footer(
      "Each pixel column shows the lowest and the highest sample in it, read in one pass "
      "through a buffer of fixed size, whatever the file's size. "
      "--from and --to take a UTC time (2024-05-01T12:00:05.25Z), seconds from the start of "
      "the first file (12.5 or 12s) or a frame number of the first file (1000). Without them "
      "the window runs from the earliest start to the latest end of the files; places beyond "
      "those are the start and the end.\n\n"
      "Examples:\n"
      "  varlo plot station.dat -o station.png\n"
      "  varlo plot day/ -o day.svg --channels 1-3 --from 2024-05-01T06:00:00Z "
      "--to 2024-05-01T07:00:00Z\n"
      "  varlo plot station.dat -o detail.pdf --from 10s --to 20s --spectrogram\n\n" +
      ExitStatusHelp("every file was drawn",
                     "one could not be (the others are) or the picture could not be stored (an "
                     "existing one is kept without --force)"));
  // A reference, not a copy: CLI11 writes to the fields bound here when the parse runs, after this
  // function has returned.
  PlotOptions& p = args.plot;
  plot->add_option("FILE", p.inputs,
                   "AGE files, or directories of them; files of one "
                   "identifier share their channels' panels")
      ->required();
  plot->add_option("-o,--output", p.output, "The picture to write: .png, .svg or .pdf")
      ->required()
      ->check(PictureName());
  plot->add_option("--channels", args.channels, "Channels to draw, like 1,3-5 (default: all)")
      ->check(ChannelList());
  plot->add_option("--from", args.from,
                   std::string("Start of the window: ") + kPositionForms +
                       "; seconds and frames count in the first file")
      ->check(PositionText());
  plot->add_option("--to", args.to, "End of the window, in the same forms as --from")
      ->check(PositionText());
  // CLI::Range includes both ends: 200 and 20000 pass, 199 does not.
  plot->add_option("--width", p.width, "Width of the picture in pixels (default 1200)")
      ->check(CLI::Range(200, 20000));
  plot->add_option(
          "--height", p.height,
          "Height of the picture in pixels (default: 120 per panel, 100 each for 12 or more, "
          "and the margins)")
      ->check(CLI::Range(120, 20000));
  plot->add_flag("--spectrogram", p.spectrogram,
                 "Add a time-frequency panel of the first channel drawn");
  // Needs no other option, unlike scan's --force, because --output is required here.
  plot->add_flag("--force", p.force, "Replace the picture if it exists already");
}

}  // namespace

void AddCampaignCommands(CLI::App& app, CampaignArguments& args) {
  AddScan(app, args);
  AddPlot(app, args);
}

std::optional<int> RunCampaignCommand(CampaignArguments& args, Console& console) {
  // The pointers are null until AddCampaignCommands has run; parsed() then tells which subcommand
  // the user gave.
  if (args.scan_command && args.scan_command->parsed()) {
    // At most one flag is set, as --csv excludes --json; neither means text.
    args.scan.format = args.scan_json  ? ScanFormat::kJson
                       : args.scan_csv ? ScanFormat::kCsv
                                       : ScanFormat::kText;
    if (!args.tolerance.empty()) args.scan.tolerance = ParseTolerance(args.tolerance);
    return RunScan(args.scan, console);
  }
  if (args.plot_command && args.plot_command->parsed()) {
    std::string error;  // the options' checks have parsed these already
    // Dereferenced without a test: this holds only because ChannelList has passed the same text
    // through the same parser. Dropping that check from --channels would make bad input undefined
    // behaviour here.
    if (!args.channels.empty()) args.plot.channels = *ParsePlotChannels(args.channels, error);
    // An option not given leaves its field as it was, so either end of the window can be set
    // alone.
    if (!args.from.empty()) args.plot.from = ParsePosition(args.from, error);
    if (!args.to.empty()) args.plot.to = ParsePosition(args.to, error);
    return RunPlot(args.plot, console);
  }
  return std::nullopt;
}

}  // namespace varlo::cli
