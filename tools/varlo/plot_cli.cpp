// `varlo plot`: the options of plot_command.hpp's pictures.
#include <string>

#include "cli_validators.hpp"
#include "command.hpp"
#include "common/exit_status.hpp"
#include "lib/position_text.hpp"
#include "lib/selection.hpp"
#include "library_names.hpp"
#include "plot_command.hpp"

namespace varlo::cli {
namespace {

// Declares the `plot` subcommand and turns its command line into the PlotOptions that RunPlot
// draws from. Add binds each option to a member of this object, the parser fills those members,
// and Run then converts the ones kept as text and hands everything over. The bindings refer to the
// members, so the object must outlive parsing, and Run makes sense only after it.
class PlotCommand final : public Command {
 public:
  CLI::App& Add(CLI::App& app) override {
    CLI::App* plot = app.add_subcommand(
        "plot", "Draw AGE recordings: a panel per channel on a shared UTC time axis");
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
                       "one could not be (the others are) or the picture could not be stored "
                       "(an existing one is kept without --force)"));
    plot->add_option("FILE", options_.inputs,
                     "AGE files, or directories of them; files of one "
                     "identifier share their channels' panels")
        ->required();
    AddRecursiveFlag(*plot, options_.recursive);
    plot->add_option("-o,--output", options_.output, "The picture to write: .png, .svg or .pdf")
        ->required()
        ->check(PictureName());
    // Order and repeats don't matter: "3,1,3" becomes 3 and 1, and each file's panels are then
    // added in ascending channel order, 1 before 3.
    plot->add_option("--channels", channels_, "Channels to draw, like 1,3-5 (default: all)")
        ->check(PlotChannels());
    // RunPlot moves a place outside the files to their start or end. With files ending at 60 s,
    // `--from 90s` alone becomes 60 s, which leaves an empty window and a usage error.
    plot->add_option("--from", from_,
                     std::string("Start of the window: ") + kPositionForms +
                         "; seconds and frames count in the first file")
        ->check(PlotPlace());
    plot->add_option("--to", to_, "End of the window, in the same forms as --from")
        ->check(PlotPlace());
    // The default is not set here: an absent width stays unset and RunPlot fills in
    // kDefaultPlotWidth, so the number in the help must be kept in step with it. The upper bound
    // stays below kMaxPictureSide.
    plot->add_option("--width", options_.width, "Width of the picture in pixels (default 1200)")
        ->check(CLI::Range(200, 20000));
    // Left unset when absent, because the default depends on the panel count, known only once the
    // files are scanned.
    plot->add_option(
            "--height", options_.height,
            "Height of the picture in pixels (default: 120 per panel, 100 each for 12 or more, "
            "and the margins its labels need); a page too small for its labels is refused "
            "with the smallest that holds them")
        ->check(CLI::Range(120, 20000));
    plot->add_flag("--spectrogram", options_.spectrogram,
                   "Add a time-frequency panel of the first channel drawn");
    plot->add_option("--db-range", decibels_,
                     "The spectrogram's colour scale in dB re 1 unit^2/Hz, like -120:-40 "
                     "(default: the 80 dB below the loudest cell, rounded up to 10 dB)")
        ->check(PlotDecibels());
    plot->add_flag("--force", options_.force, "Replace the picture if it exists already");
    return *plot;
  }

  int Run(Console& console) override {
    std::string error;  // the options' checks have parsed these already
    // The dereference relies on the PlotChannels check having refused whatever ParsePlotChannels
    // cannot parse; keep the two in agreement.
    if (!channels_.empty()) options_.channels = *ParsePlotChannels(channels_, error);
    if (!from_.empty()) options_.from = ParsePosition(from_, error);
    if (!to_.empty()) options_.to = ParsePosition(to_, error);
    if (!decibels_.empty()) options_.decibels = ParseDecibelRange(decibels_, error);
    return RunPlot(options_, console);
  }

 private:
  PlotOptions options_;
  // Raw option texts, where empty means not given and leaves the matching field of options_ at its
  // default.
  std::string channels_;
  std::string from_;
  std::string to_;
  std::string decibels_;
};

}  // namespace

std::unique_ptr<Command> MakePlotCommand() {
  return std::make_unique<PlotCommand>();
}

}  // namespace varlo::cli
