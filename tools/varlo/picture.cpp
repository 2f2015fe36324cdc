#include "picture.hpp"

#include <plplot.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include "library_names.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARLO_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VARLO_LEAK_CHECKED)
// The libraries behind the pictures keep caches (fonts, loaded devices) for the life of the
// process and never free them; a leak check of this process is about its own memory.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libltdl.so\nleak:libpango\nleak:libcairo.so\n"
         "leak:libglib\nleak:libgobject\nleak:libharfbuzz\nleak:libplplot.so\n";
}
#endif

namespace varlo::cli {
namespace {

namespace fs = std::filesystem;

// PLplot ends the process on an error it cannot go on from; its handler is the last chance
// to say which file and to leave no temporary behind.
output::SafeFile* g_file = nullptr;

int OnPlplotExit(const char* message) {
  std::fprintf(stderr, "varlo: %s: the plotting library stopped: %s\n",
               g_file ? g_file->final_path().c_str() : "picture", message ? message : "");
  if (g_file) g_file->Abandon();
  return 1;  // the exit status PLplot then ends the process with
}

// The stream PLplot writes the picture to, and closes at plend: every byte goes through the
// safe file's checked writes.
ssize_t WriteToPicture(void* cookie, const char* data, std::size_t size) {
  auto& stream = *static_cast<Picture::Stream*>(cookie);
  if (stream.failed || !stream.file->Write(data, size)) {
    stream.failed = true;
    errno = EIO;
    return -1;
  }
  stream.written = stream.written || size > 0;
  return static_cast<ssize_t>(size);
}

int ClosePicture(void*) {
  return 0;  // the safe file is committed or abandoned by its owner
}

// PLplot sizes text and ticks by the page, so that the labels of a tall page would run into
// the panels beside them; every page gets the sizes a page of 1200 x 550 pixels gets (the
// cairo devices draw 72 pixels to the inch): text about 13 pixels tall, ticks of 13 and 7.
constexpr double kTextMillimetres = 6.2;  // drawn at 0.75 of it
constexpr double kMajorTickMillimetres = 4.6;
constexpr double kMinorTickMillimetres = 2.3;

const char* DeviceName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng:
      return "pngcairo";
    case PictureFormat::kSvg:
      return "svgcairo";
    case PictureFormat::kPdf:
      return "pdfcairo";
  }
  return "pngcairo";
}

struct Rgb {
  int r, g, b;
};

constexpr std::array<Rgb, 9> kColours = {{
    {255, 255, 255},  // paper
    {0, 0, 0},        // ink
    {20, 60, 170},    // trace
    {40, 40, 40},     // label
    {215, 25, 28},    // gap mark
    {245, 150, 20},   // overlap mark
    {70, 130, 200},   // file bar
    {30, 80, 150},    // file bar, every other file
    {220, 220, 220},  // grid
}};

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Labels as precise as the window needs and no longer than they must be.
const char* TimeFormat(LongNanos span) {
  constexpr LongNanos kSecond = kNanosPerSecond, kDay = 86400 * kSecond;
  if (span <= 20'000'000) return "%S%6";
  if (span <= 2 * kSecond) return "%M:%S%3";
  if (span <= 2 * kDay) return "%H:%M:%S";
  if (span <= 60 * kDay) return "%m-%d %H:%M";
  return "%Y-%m-%d";
}

}  // namespace

std::optional<PictureFormat> PictureFormatOf(const std::string& path) {
  const std::string extension = Lowered(fs::path(path).extension().string());
  if (extension == ".png") return PictureFormat::kPng;
  if (extension == ".svg") return PictureFormat::kSvg;
  if (extension == ".pdf") return PictureFormat::kPdf;
  return std::nullopt;
}

std::string PlotLiteral(std::string_view text) {
  std::string literal;
  literal.reserve(text.size());
  for (const char c : text) {
    literal += c;
    if (c == '#') literal += '#';
  }
  return literal;
}

Picture::Picture(output::SafeFile& file, int width, int height)
    : file_(file), width_(width), height_(height) {
  const std::optional<PictureFormat> format = PictureFormatOf(file.final_path());
  if (!format) {
    error_ = std::string("the picture's name must end in ") + kPictureExtensions;
    return;
  }
  if (!file.open()) {
    error_ = "the picture's file is not open";
    return;
  }
  stream_.file = &file;
  const cookie_io_functions_t functions = {nullptr, WriteToPicture, nullptr, ClosePicture};
  FILE* stream = fopencookie(&stream_, "wb", functions);
  if (!stream) {
    error_ = "cannot make the picture's stream";
    return;
  }
  g_file = &file;
  plsexit(OnPlplotExit);

  plsdev(DeviceName(*format));
  plsfile(stream);  // PLplot closes it at plend
  plspage(0, 0, width, height, 0, 0);
  for (std::size_t i = 0; i < kColours.size(); ++i) {
    plscol0(static_cast<PLINT>(i), kColours[i].r, kColours[i].g, kColours[i].b);
  }
  // Map 1 (the spectrogram's): from near black through purple and orange to pale yellow, so
  // that brightness alone orders the levels.
  const PLFLT at[] = {0.0, 0.35, 0.7, 1.0};
  const PLFLT red[] = {0.0, 0.47, 0.93, 0.99};
  const PLFLT green[] = {0.0, 0.11, 0.41, 1.0};
  const PLFLT blue[] = {0.02, 0.43, 0.15, 0.64};
  plscmap1l(1, 4, at, red, green, blue, nullptr);
  plinit();
  started_ = true;
  pladv(0);
  plschr(kTextMillimetres, 0.75);
  plsmaj(kMajorTickMillimetres, 1.0);
  plsmin(kMinorTickMillimetres, 1.0);
  plcol0(kInk);
}

Picture::~Picture() {
  if (started_) plend();
  if (file_.open()) file_.Abandon();
  g_file = nullptr;
}

void Picture::Area(int left, int top, int right, int bottom, double x0, double x1, double y0,
                   double y1) const {
  const auto w = static_cast<double>(width_), h = static_cast<double>(height_);
  plvpor(left / w, right / w, 1.0 - bottom / h, 1.0 - top / h);
  plwind(x0, x1, y0, y1);
}

void Picture::UseTimeAxis(Instant epoch, LongNanos span) const {
  using namespace std::chrono;
  const std::int64_t whole = epoch.seconds;
  const sys_days day{days{whole / 86400 - (whole % 86400 < 0 ? 1 : 0)}};
  const std::int64_t of_day = whole - day.time_since_epoch().count() * 86400;
  const year_month_day date{day};
  // Seconds from the epoch keep the coordinates small, so that milliseconds stay exact in
  // the library's arithmetic whatever the year.
  plconfigtime(1.0 / 86400.0, 0, 0, 0, 1, static_cast<int>(date.year()),
               static_cast<int>(static_cast<unsigned>(date.month())) - 1,
               static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(of_day / 3600),
               static_cast<int>(of_day / 60 % 60),
               static_cast<double>(of_day % 60) + Seconds(epoch.nanoseconds));
  pltimefmt(TimeFormat(span));
}

void Picture::TextAt(double x, double y, double dx, double dy, double justify,
                     std::string_view text) const {
  plptex(x, y, dx, dy, justify, PlotLiteral(text).c_str());
}

void Picture::EdgeText(const char* side, double displacement, double position, double justify,
                       std::string_view text) const {
  plmtex(side, displacement, position, justify, PlotLiteral(text).c_str());
}

std::string Picture::Finish() {
  if (!error_.empty()) return error_;
  plend();
  started_ = false;
  if (stream_.failed) {
    const std::string why = file_.error();
    file_.Abandon();
    return "cannot write the picture: " + why;
  }
  if (!stream_.written) {
    file_.Abandon();
    return "the plotting library wrote nothing";
  }
  if (!file_.Commit()) return file_.error();
  return {};
}

}  // namespace varlo::cli
