// `varlo plot`: a quick look at recordings, one panel per channel on a shared UTC time axis,
// drawn as the min/max envelope of each pixel column, optionally with a spectrogram.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "lib/position_text.hpp"
#include "library_names.hpp"
#include "plot_panels.hpp"

namespace varlo::cli {

struct PlotOptions {
  std::vector<std::string> inputs;
  bool recursive = false;  // the files of the directories' subdirectories too
  std::string output;
  std::vector<int> channels;  // from 1; empty: every channel of every file
  std::optional<Position> from;
  std::optional<Position> to;
  std::optional<int> width;
  std::optional<int> height;
  bool spectrogram = false;
  std::optional<DecibelRange> decibels;  // the spectrogram's colour scale, when fixed
  bool force = false;                    // the picture may replace an existing file
};

// The channels to draw, in the grammar of every --channels (selection.hpp): numbers and
// ranges of them, each drawn once; identifiers are refused, since the panels stack files of
// several stations.
std::optional<std::vector<int>> ParsePlotChannels(std::string_view text, std::string& error);

// The spectrogram's colour scale as --db-range takes it: "LOW:HIGH" in dB, LOW below HIGH.
std::optional<DecibelRange> ParseDecibelRange(std::string_view text, std::string& error);

// Answers the exit status: 0 when every file was drawn, 1 when one could not be (the others
// still are) or the picture could not be stored (one exists already, without --force), 2
// for a window or size that cannot be.
int RunPlot(const PlotOptions& options, Console& console);

}  // namespace varlo::cli
