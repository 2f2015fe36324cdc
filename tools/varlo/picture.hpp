// Pictures drawn with PLplot through its cairo devices: PNG, SVG or PDF, of an exact size in
// pixels, on a white page. The file is written under a temporary name beside the target and
// takes the target's name only once it is complete. PLplot keeps one drawing per process, so
// one Picture at a time.
#pragma once

#include <optional>
#include <string>

#include "time_text.hpp"

namespace varlo::cli {

enum class PictureFormat { kPng, kSvg, kPdf };

// From the name's extension, in any letter case; nullopt for any other.
std::optional<PictureFormat> PictureFormatOf(const std::string& path);

inline constexpr char kPictureExtensions[] = ".png, .svg or .pdf";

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

class Picture {
 public:
  Picture(const std::string& path, int width, int height);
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
  void UseTimeAxis(Micros epoch, Micros span) const;

  // Ends the drawing and gives the file its name; answers why not, or an empty text.
  std::string Finish();

 private:
  std::string path_;
  std::string temporary_;
  std::string error_;
  int width_;
  int height_;
  bool started_ = false;
};

}  // namespace varlo::cli
