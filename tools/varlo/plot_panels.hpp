// The layout and drawing of `varlo plot`: panels stacked on one UTC time axis, one per
// identifier and channel, each the min/max envelope of its samples, and optionally a
// spectrogram panel below them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/safe_output.hpp"
#include "lib/envelope.hpp"
#include "lib/spectrogram.hpp"
#include "library_names.hpp"

namespace varlo::cli {

struct TracePanel {
  std::uint16_t identifier = 0;  // the recording's
  int channel = 0;               // from 1
  Nanos interval = 1;            // of the first file drawn into it
  std::string label;             // "1001 ch 2 (channel id 102)"
  std::string units;             // what the values are
  Envelope envelope;
};

// Pixel sizes of the page around and between the panels.
struct PlotLayout {
  static constexpr int kLeft = 92;          // room for the value axis numbers
  static constexpr int kRight = 44;         // half a time label sticks out past the last tick
  static constexpr int kTop = 40;           // the page title, above the first panel's label
  static constexpr int kBottom = 58;        // the time axis numbers and its label
  static constexpr int kGap = 30;           // above each panel, for its label
  static constexpr int kTraceHeight = 120;  // by default, for up to ten panels
  static constexpr int kCrowdedTraceHeight = 100;
  static constexpr int kSpectrogramHeight = 180;
  static constexpr int kDefaultWidth = 1200;
  static constexpr int kMinPanelHeight = 16;

  // The page height that gives every panel its default height, at most kMaxPictureSide.
  static int DefaultHeight(int traces, bool spectrogram);
  // The columns of the time axis: the page's width less the margins.
  static int Columns(int width) { return width - kLeft - kRight; }
  // The top and bottom pixel rows of panel i (traces first, then the spectrogram) on a page
  // of this height; the spectrogram is one and a half times as tall as a trace panel.
  static std::pair<int, int> Rows(int height, int traces, bool spectrogram, int i);
};

struct PlotPage {
  std::string title;
  TimeWindow window;
  int decimals = 3;  // of the window's times in its label
  std::vector<TracePanel> panels;
  const Spectrogram* spectrogram = nullptr;  // drawn below the traces when set
  std::string spectrogram_label;
  double spectrogram_rate = 0;  // samples per second of its channel
};

// Draws the page into the picture's file (created already) and stores it; answers why not,
// or an empty text.
std::string DrawPlotPage(output::SafeFile& file, int width, int height, const PlotPage& page);

}  // namespace varlo::cli
