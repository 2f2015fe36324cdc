// The layout and drawing of `varlo plot`: panels stacked on one UTC time axis, one per
// identifier and channel, each the min/max envelope of its samples, and optionally a
// spectrogram panel below them with its colour bar.
//
// The layout follows from the page's size, the panels and the texts' own extents: one text
// size for the page (about a seventy-second of its width, less where the height is short),
// margins as wide as the labels they hold, time labels as many as fit apart. A page too
// small for its labels at the least text size is refused, with the smallest size that works.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/envelope.hpp"
#include "lib/spectrogram.hpp"
#include "library_names.hpp"
#include "page_layout.hpp"
#include "picture.hpp"

namespace varlo::cli {

struct TracePanel {
  std::uint16_t identifier = 0;     // the recording's
  int channel = 0;                  // from 1
  Nanos interval = 1;               // the longest of the files drawn into it
  std::vector<std::string> labels;  // the fullest first: "1001 ch 2 (channel id 102)", ...
  std::vector<std::string> units;   // what the values are, the fullest first
  Envelope envelope;
};

// One analysis of the spectrogram's channel: the files of one rate.
struct SpectrogramPart {
  const Spectrogram* spectrogram = nullptr;
  double rate = 0;  // samples per second
};

// The colour scale of the spectrogram in dB, from `low` (darkest) to `high` (lightest).
struct DecibelRange {
  double low = 0;
  double high = 0;
};

// The sizes of the page's rows and margins, in ems (see plot_panels.cpp for the rest).
inline constexpr int kDefaultPlotWidth = 1200;
// Below this, text is no longer read without effort: the least size of the layout.
inline constexpr double kLeastEm = 10;

// What the layout needs before the samples are read.
struct PlotSpec {
  int width = kDefaultPlotWidth;
  int height = 0;
  int traces = 0;
  bool spectrogram = false;
  Instant from;  // the window
  Instant to;
  int decimals = 3;  // of the window's times in the caption
  // The shortest forms of the texts each label line must hold, the spectrogram's last.
  std::vector<std::string> shortest_labels;
  std::vector<std::string> shortest_units;
};

struct PlotFrame {
  int width = 0;
  int height = 0;
  double em = 0;
  double line = 1;         // pixels of frames and ticks
  int left = 0;            // the first pixel column of every panel's area
  int columns = 0;         // the pixel columns of every area: one envelope column each
  std::vector<Box> areas;  // the traces', then the spectrogram's
  Box colour_bar;          // beside the spectrogram
  bool dates = false;      // the time labels have their dates under them
};

// The page height that gives each trace 120 pixels (100 each for 12 or more) and the
// spectrogram 180, with the margins its text needs, at most kMaxPictureSide.
int DefaultPlotHeight(int width, int traces, bool spectrogram, bool dates);

// The frame of the page; nullopt with the reason in `error` when the labels do not fit,
// naming the smallest size where they do.
std::optional<PlotFrame> LayOutPlotFrame(const PlotSpec& spec, const TextMeasure& measure,
                                         std::string& error);

struct PlotPage {
  std::string title;
  TimeWindow window;
  int decimals = 3;  // of the window's times in the caption
  std::vector<TracePanel> panels;
  bool spectrogram = false;
  std::vector<SpectrogramPart> spectrogram_parts;  // by rate, the highest first
  std::vector<std::string> spectrogram_labels;     // the fullest first
  std::optional<DecibelRange> decibels;            // fixed; else from the loudest cell
};

// The colour scale a spectrogram is drawn on: `fixed` when given, else the 80 dB below the
// loudest cell's level rounded up to a multiple of 10 dB; nullopt where no cell has power.
std::optional<DecibelRange> SpectrogramRange(const std::vector<SpectrogramPart>& parts,
                                             const std::optional<DecibelRange>& fixed);

// Every text of the page, where it is drawn.
std::vector<PlacedText> PlotPageTexts(const PlotFrame& frame, const PlotPage& page,
                                      const TextMeasure& measure);

// Draws the page into the picture and stores it; answers why not, or an empty text.
std::string DrawPlotPage(Picture& picture, const PlotFrame& frame, const PlotPage& page);

}  // namespace varlo::cli
