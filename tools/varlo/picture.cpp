#include "picture.hpp"

#include <plplot.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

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
std::string* g_temporary = nullptr;
std::string* g_target = nullptr;

int OnPlplotExit(const char* message) {
  std::fprintf(stderr, "varlo: %s: the plotting library stopped: %s\n",
               g_target ? g_target->c_str() : "picture", message ? message : "");
  if (g_temporary) std::remove(g_temporary->c_str());
  return 1;  // the exit status PLplot then ends the process with
}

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
const char* TimeFormat(Micros span) {
  constexpr Micros kSecond = kMicrosPerSecond, kDay = 86400 * kSecond;
  if (span <= 20'000) return "%S%6";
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

Picture::Picture(const std::string& path, int width, int height)
    : path_(path), width_(width), height_(height) {
  const std::optional<PictureFormat> format = PictureFormatOf(path);
  if (!format) {
    error_ = std::string("the picture's name must end in ") + kPictureExtensions;
    return;
  }
  // The temporary is made here, exclusively, so that a directory that cannot be written is
  // reported before anything is drawn, and no existing file is ever written through.
  const fs::path target(path);
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  std::string pattern = (target.parent_path() / name).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) {
    error_ = std::string("cannot create the picture: ") + std::strerror(errno);
    return;
  }
  // mkstemp's file is the owner's alone; a picture is as readable as any file made here.
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  close(fd);
  temporary_ = pattern;
  g_temporary = &temporary_;
  g_target = &path_;
  plsexit(OnPlplotExit);

  plsdev(DeviceName(*format));
  plsfnam(temporary_.c_str());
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
  plschr(0, 0.75);
  plcol0(kInk);
}

Picture::~Picture() {
  if (started_) plend();
  if (!temporary_.empty()) std::remove(temporary_.c_str());
  g_temporary = nullptr;
  g_target = nullptr;
}

void Picture::Area(int left, int top, int right, int bottom, double x0, double x1, double y0,
                   double y1) const {
  const auto w = static_cast<double>(width_), h = static_cast<double>(height_);
  plvpor(left / w, right / w, 1.0 - bottom / h, 1.0 - top / h);
  plwind(x0, x1, y0, y1);
}

void Picture::UseTimeAxis(Micros epoch, Micros span) const {
  using namespace std::chrono;
  const Micros whole = epoch / kMicrosPerSecond - (epoch % kMicrosPerSecond < 0 ? 1 : 0);
  const sys_days day{days{whole / 86400 - (whole % 86400 < 0 ? 1 : 0)}};
  const Micros of_day = whole - day.time_since_epoch().count() * 86400;
  const year_month_day date{day};
  // Seconds from the epoch keep the coordinates small, so that milliseconds stay exact in
  // the library's arithmetic whatever the year.
  plconfigtime(1.0 / 86400.0, 0, 0, 0, 1, static_cast<int>(date.year()),
               static_cast<int>(static_cast<unsigned>(date.month())) - 1,
               static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(of_day / 3600),
               static_cast<int>(of_day / 60 % 60),
               static_cast<double>(of_day % 60) + Seconds(epoch - whole * kMicrosPerSecond));
  pltimefmt(TimeFormat(span));
}

std::string Picture::Finish() {
  if (!error_.empty()) return error_;
  plend();
  started_ = false;
  std::error_code error;
  if (fs::file_size(temporary_, error) == 0 || error) {
    return "the plotting library wrote nothing";
  }
  fs::rename(temporary_, path_, error);
  if (error) return "cannot give the picture its name: " + error.message();
  temporary_.clear();
  return {};
}

}  // namespace varlo::cli
