// Pictures drawn with PLplot through its cairo devices: PNG, SVG or PDF, of an exact size in
// pixels, on a white page. The picture is stored as every output of the tool is (see
// common/safe_output.hpp): PLplot writes through a safe file whose temporary the caller made
// before reading anything, and only the complete picture takes the final name, never
// replacing one without --force. PLplot keeps one drawing per process, so one Picture at a
// time.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/safe_output.hpp"
#include "lib/time_model.hpp"
#include "library_names.hpp"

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
};

// Text that PLplot draws as it is written: '#' starts PLplot's escapes ("#u" raises, "#g"
// makes a Greek letter), and "##" is a '#' of its own.
std::string PlotLiteral(std::string_view text);

class Picture {
 public:
  // Draws into `file`, created already beside the picture's name (.png, .svg or .pdf).
  Picture(output::SafeFile& file, int width, int height);
  ~Picture();
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  // Why the picture cannot be drawn; empty when it can.
  const std::string& error() const { return error_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The drawing area in pixels from the page's top left corner (right and bottom excluded),
  // and its world coordinates.
  void Area(int left, int top, int right, int bottom, double x0, double x1, double y0,
            double y1) const;

  // x coordinates from here on are seconds after `epoch`, drawn as UTC.
  void UseTimeAxis(Instant epoch, LongNanos span) const;

  // Every text goes through these, taken literally: plptex, at world coordinates along
  // (dx, dy), and plmtex, beside the area's edges.
  void TextAt(double x, double y, double dx, double dy, double justify,
              std::string_view text) const;
  void EdgeText(const char* side, double displacement, double position, double justify,
                std::string_view text) const;

  // Ends the drawing and stores the file under its name; answers why not, or an empty text.
  std::string Finish();

  // What PLplot writes goes to the safe file; a failed write is kept for Finish.
  struct Stream {
    output::SafeFile* file = nullptr;
    bool written = false;
    bool failed = false;
  };

 private:
  output::SafeFile& file_;
  Stream stream_;
  std::string error_;
  int width_;
  int height_;
  bool started_ = false;
};

}  // namespace varlo::cli
