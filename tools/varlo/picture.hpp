// Pictures drawn with PLplot through its cairo devices: PNG, SVG or PDF, of an exact size in
// pixels, on a white page. Everything is placed in pixels from the page's top left corner,
// and every text by the extents the device's font gives it (see page_layout.hpp).
//
// A PNG is drawn by PLplot's cairo device into an image in memory that the picture owns
// (extcairo), and encoded here (png_encoder.hpp); its traces and rasters, which fill whole
// pixel columns inside their panels, are painted straight into those pixels. SVG and PDF
// get the same shapes as paths and images.
//
// The picture is stored as every output of the tool is (see common/safe_output.hpp): the
// safe file's temporary was made by the caller before anything was read, and only the
// complete picture takes the final name, never replacing one without --force. PLplot keeps
// one drawing per process, so one Picture at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/safe_output.hpp"
#include "page_layout.hpp"

namespace varlo::cli {

enum class PictureFormat { kPng, kSvg, kPdf };

// From the name's extension, in any letter case; nullopt for any other.
std::optional<PictureFormat> PictureFormatOf(const std::string& path);

inline constexpr char kPictureExtensions[] = ".png, .svg or .pdf";

// The most pixels a side may have: the cairo image surface behind PNG takes no more (and
// writes nothing at all past it). SVG and PDF keep to it too, so that a picture's size never
// depends on its format.
inline constexpr int kMaxPictureSide = 32767;

// The colours of the tool's pictures, as PLplot's map 0 indices.
enum PictureColour : int {
  kPaper = 0,
  kInk = 1,      // frames, ticks, numbers
  kTrace = 2,    // samples
  kLabel = 3,    // titles
  kGapMark = 4,  // time no file covers
  kOverlapMark = 5,
  kFileBar = 6,
  kFileBarAlternate = 7,
  kGrid = 8,
  kRefusedBar = 9,  // a file the reader refused, at the time its header names
  kNote = 10,       // what a panel says in place of data
  kColourCount = 11,
};

// The colour scale of rasters (the spectrogram): `kScaleSteps` colours from near black
// through purple and orange to pale yellow, so that brightness alone orders them.
inline constexpr int kScaleSteps = 128;

// Text that PLplot draws as it is written: '#' starts PLplot's escapes ("#u" raises, "#g"
// makes a Greek letter), and "##" is a '#' of its own.
std::string PlotLiteral(std::string_view text);

// A trace's columns: pixel column left + i covers rows top[i] to bottom[i] (fractions of a
// pixel are drawn as partly covered pixels); a column with top > bottom is empty.
struct ColumnRun {
  int left = 0;
  std::vector<float> top;
  std::vector<float> bottom;
};

class Picture final : public TextMeasure {
 public:
  // Draws into `file`, created already beside the picture's name (.png, .svg or .pdf).
  Picture(output::SafeFile& file, int width, int height);
  ~Picture() override;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // Why the picture cannot be drawn; empty when it can.
  const std::string& error() const { return error_; }
  int width() const { return width_; }
  int height() const { return height_; }

  double Width(std::string_view text, double em) const override;
  // In a PNG a text stands on whole pixels, and one drawn before in the same size and colour
  // is copied from there rather than laid out and drawn again.
  void Text(const PlacedText& text);
  // A line through the points, `pixels` wide.
  void Line(std::span<const double> x, std::span<const double> y, int colour, double pixels) const;
  // A closed rectangle's outline whose lines lie just outside `area`.
  void Frame(const Box& area, int colour, double pixels) const;
  void FillBox(const Box& box, int colour) const;
  // The frame of `area` with its ticks, outwards, as one line: value ticks on `value_side`,
  // time ticks at the bottom.
  void FrameWithTicks(const Box& area, const std::vector<AxisTick>& value_ticks,
                      const std::vector<AxisTick>& time_ticks, double em, double pixels,
                      AxisSide value_side = AxisSide::kLeft) const;
  // Where the picture is drawn in memory, the columns are painted at the end, over
  // everything, inside their panel.
  void FillColumns(const ColumnRun& run, int colour);
  // `columns` × `rows` cells over `cells`, each a level of the colour scale from 0 to 1
  // (NaN: none, the paper shows), column after column, each from its top cell down; only
  // what falls inside `clip` is drawn.
  void Raster(const Box& cells, const Box& clip, int columns, int rows, std::vector<float> levels);

  // Ends the drawing and stores the file under its name; answers why not, or an empty text.
  std::string Finish();

  // What PLplot writes goes to the safe file; a failed write is kept for Finish.
  struct Stream {
    output::SafeFile* file = nullptr;
    bool written = false;
    bool failed = false;
  };

 private:
  struct RasterCells {
    Box cells;
    Box clip;
    int columns = 0;
    int rows = 0;
    std::vector<float> levels;
  };
  void PaintColumns(const ColumnRun& run, int colour);
  void PaintRaster(const RasterCells& raster);
  void SetTextSize(double em) const;
  // Draws on the page from here on; until then texts are only measured.
  void UsePage() const;

  output::SafeFile& file_;
  PictureFormat format_ = PictureFormat::kPng;
  Stream stream_;
  std::string error_;
  int width_;
  int height_;
  bool started_ = false;
  // The PNG's pixels, 0x??RRGGBB, rows stride_ apart, and cairo's surface and context over
  // them.
  std::unique_ptr<std::uint32_t[]> pixels_;
  std::size_t stride_ = 0;
  struct Cairo;
  std::unique_ptr<Cairo> cairo_;
  std::vector<std::pair<ColumnRun, int>> columns_;
  std::vector<RasterCells> rasters_;
  struct Drawn {
    int x, baseline;               // where it was drawn
    int left, top, right, bottom;  // the pixels it covers
  };
  std::unordered_map<std::string, Drawn> drawn_;  // texts of a PNG, by text, size and colour
  struct Copy {
    Drawn from;
    int dx, dy;
  };
  std::vector<Copy> copies_;
  mutable double text_em_ = 0;
  mutable std::unordered_map<std::string, double> widths_;  // of texts at text_em_
};

}  // namespace varlo::cli
