#include "picture.hpp"

#include <plplot.h>
#include <plstrm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "png_encoder.hpp"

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

// The few calls of cairo's image surfaces the PNG needs: PLplot's cairo device draws into
// a context it is given (extcairo), so the picture keeps the pixels it encodes without a
// copy. cairo's C interface, as its library exports it.
extern "C" {
struct _cairo;
struct _cairo_surface;
_cairo_surface* cairo_image_surface_create_for_data(unsigned char* data, int format, int width,
                                                    int height, int stride);
int cairo_format_stride_for_width(int format, int width);
_cairo* cairo_create(_cairo_surface* target);
void cairo_surface_flush(_cairo_surface* surface);
void cairo_destroy(_cairo* cr);
void cairo_surface_destroy(_cairo_surface* surface);
// fontconfig's start: it reads the system's font configuration and caches, which takes as
// long as a whole picture's drawing; done beside PLplot's own start, the first text that
// is measured finds it done.
int FcInit(void);
}

namespace varlo::cli {

// The page's surface, and one of a single pixel that the texts are measured on while the
// page's memory is made white on another thread: first touched, memory costs about as much
// as all the drawing on it.
struct Picture::Cairo {
  static constexpr int kRgb24 = 1;  // CAIRO_FORMAT_RGB24: 32 bits a pixel, the top 8 unused
  std::uint32_t scratch = 0xFFFFFFFF;
  _cairo_surface* scratch_surface = nullptr;
  _cairo* scratch_context = nullptr;
  std::thread paper;
  _cairo_surface* surface = nullptr;
  _cairo* context = nullptr;
  ~Cairo() {
    if (paper.joinable()) paper.join();
    for (_cairo* c : {context, scratch_context}) {
      if (c) cairo_destroy(c);
    }
    for (_cairo_surface* s : {surface, scratch_surface}) {
      if (s) cairo_surface_destroy(s);
    }
  }
};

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

// The stream PLplot writes an SVG or PDF to, and closes at plend: every byte goes through
// the safe file's checked writes.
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

// The cairo devices set their font's size in points at 72 to the inch from the character
// height in millimetres, and pango draws points at 96 to the inch: an em of n pixels is a
// character height of n × 0.75 points.
constexpr double kMillimetresPerEm = 0.75 * 25.4 / 72.0;
// Up to this many cells a raster is drawn as boxes.
constexpr int kMostBoxCells = 512;
// PLplot puts a text's baseline half its point size below the point it is given.
constexpr double kBaselineBelowPoint = 0.5 * 0.75;

const char* DeviceName(PictureFormat format) {
  switch (format) {
    case PictureFormat::kPng:
      return "extcairo";
    case PictureFormat::kSvg:
      return "svgcairo";
    case PictureFormat::kPdf:
      return "pdfcairo";
  }
  return "extcairo";
}

struct Rgb {
  std::uint8_t r, g, b;
};

constexpr std::array<Rgb, kColourCount> kColours = {{
    {255, 255, 255},  // paper
    {0, 0, 0},        // ink
    {20, 60, 170},    // trace
    {0, 0, 0},        // label
    {215, 25, 28},    // gap mark
    {150, 40, 190},   // overlap mark
    {70, 130, 200},   // file bar
    {30, 80, 150},    // file bar, every other file
    {220, 220, 220},  // grid
    {150, 150, 150},  // refused file
    {110, 110, 110},  // note
}};

// The colour scale's corners: brightness rises all the way, so that it reads in grey too.
Rgb ScaleColour(double level) {
  struct Corner {
    double at, r, g, b;
  };
  constexpr Corner kCorners[] = {{0.0, 0.0, 0.0, 0.02},
                                 {0.35, 0.47, 0.11, 0.43},
                                 {0.7, 0.93, 0.41, 0.15},
                                 {1.0, 0.99, 1.0, 0.64}};
  level = std::clamp(level, 0.0, 1.0);
  std::size_t i = 1;
  while (i + 1 < std::size(kCorners) && level > kCorners[i].at) ++i;
  const Corner& a = kCorners[i - 1];
  const Corner& b = kCorners[i];
  const double t = (level - a.at) / (b.at - a.at);
  const auto mix = [t](double x, double y) {
    return static_cast<std::uint8_t>(std::lround(255 * (x + (y - x) * t)));
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

std::uint32_t Packed(const Rgb& c) {
  return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// The colour of a level in steps: kScaleSteps of them, the same for a PNG's pixels and
// PLplot's map 1.
int ScaleStep(float level) {
  return std::clamp(static_cast<int>(level * kScaleSteps), 0, kScaleSteps - 1);
}

Rgb StepColour(int step) {
  return ScaleColour((step + 0.5) / kScaleSteps);
}

std::string Lowered(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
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
  format_ = *format;
  if (!file.open()) {
    error_ = "the picture's file is not open";
    return;
  }
  g_file = &file;
  std::thread fonts([] { FcInit(); });
  plsexit(OnPlplotExit);
  plsdev(DeviceName(format_));
  if (format_ == PictureFormat::kPng) {
    const int stride = cairo_format_stride_for_width(Cairo::kRgb24, width);
    stride_ = static_cast<std::size_t>(stride) / sizeof(std::uint32_t);
    const std::size_t count = stride_ * static_cast<std::size_t>(height);
    pixels_.reset(new std::uint32_t[count]);
    cairo_ = std::make_unique<Cairo>();
    // White paper: every byte 0xFF.
    cairo_->paper =
        std::thread([pixels = pixels_.get(), count] { std::fill_n(pixels, count, 0xFFFFFFFFu); });
    cairo_->scratch_surface = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(&cairo_->scratch), Cairo::kRgb24, 1, 1,
        cairo_format_stride_for_width(Cairo::kRgb24, 1));
    cairo_->scratch_context = cairo_create(cairo_->scratch_surface);
    plspage(0, 0, width, height, 0, 0);
  } else {
    stream_.file = &file;
    const cookie_io_functions_t functions = {nullptr, WriteToPicture, nullptr, ClosePicture};
    FILE* stream = fopencookie(&stream_, "wb", functions);
    if (!stream) {
      error_ = "cannot make the picture's stream";
      return;
    }
    plsfile(stream);  // PLplot closes it at plend
    plspage(0, 0, width, height, 0, 0);
  }
  for (std::size_t i = 0; i < kColours.size(); ++i) {
    plscol0(static_cast<PLINT>(i), kColours[i].r, kColours[i].g, kColours[i].b);
  }
  std::array<PLINT, kScaleSteps> r{}, g{}, b{};
  for (int i = 0; i < kScaleSteps; ++i) {
    const Rgb c = StepColour(i);
    const auto u = static_cast<std::size_t>(i);
    r[u] = c.r, g[u] = c.g, b[u] = c.b;
  }
  plscmap1(r.data(), g.data(), b.data(), kScaleSteps);
  plinit();
  fonts.join();
  started_ = true;
  if (cairo_) pl_cmd(PLESC_DEVINIT, cairo_->scratch_context);
  pladv(0);
  // World coordinates are the page's pixels, y downwards.
  plvpor(0, 1, 0, 1);
  plwind(0, width, height, 0);
  plcol0(kInk);
}

Picture::~Picture() {
  if (started_) plend();
  if (file_.open()) file_.Abandon();
  g_file = nullptr;
}

void Picture::UsePage() const {
  if (!cairo_ || cairo_->context) return;
  cairo_->paper.join();
  cairo_->surface = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(pixels_.get()), Cairo::kRgb24, width_, height_,
      static_cast<int>(stride_ * sizeof(std::uint32_t)));
  cairo_->context = cairo_create(cairo_->surface);
  pl_cmd(PLESC_DEVINIT, cairo_->context);
}

void Picture::SetTextSize(double em) const {
  if (em == text_em_) return;
  plschr(em * kMillimetresPerEm, 1.0);
  text_em_ = em;
}

double Picture::Width(std::string_view text, double em) const {
  if (!started_ || text.empty()) return 0;
  std::string key(reinterpret_cast<const char*>(&em), sizeof em);
  key += text;
  if (const auto found = widths_.find(key); found != widths_.end()) return found->second;
  SetTextSize(em);
  // The device measures the text as it would draw it (pango's extent) when asked for its
  // length instead of its glyphs.
  PLStream* stream = nullptr;
  plgpls(&stream);
  stream->get_string_length = 1;
  plmtex("t", 0, 0, 0, PlotLiteral(text).c_str());
  stream->get_string_length = 0;
  const double pixels = stream->string_length * 72.0 / 25.4;
  widths_.emplace(std::move(key), pixels);
  return pixels;
}

void Picture::Text(const PlacedText& text) {
  UsePage();
  double x = text.x, baseline = text.baseline;
  if (format_ == PictureFormat::kPng) {
    const int ix = static_cast<int>(std::lround(x)), ib = static_cast<int>(std::lround(baseline));
    std::string key(reinterpret_cast<const char*>(&text.em), sizeof text.em);
    key.append(reinterpret_cast<const char*>(&text.justify), sizeof text.justify);
    key += static_cast<char>(text.colour);
    key += text.text;
    if (const auto found = drawn_.find(key); found != drawn_.end()) {
      copies_.push_back({found->second, ix - found->second.x, ib - found->second.baseline});
      return;
    }
    // The pixels its box covers, moved to whole pixels with it.
    const double dx = ix - x, dy = ib - baseline;
    drawn_.emplace(std::move(key),
                   Drawn{ix, ib, std::max(0, static_cast<int>(std::floor(text.box.left + dx))),
                         std::max(0, static_cast<int>(std::floor(text.box.top + dy))),
                         std::min(width_, static_cast<int>(std::ceil(text.box.right + dx))),
                         std::min(height_, static_cast<int>(std::ceil(text.box.bottom + dy)))});
    x = ix, baseline = ib;
  }
  SetTextSize(text.em);
  plcol0(text.colour);
  plptex(x, baseline - kBaselineBelowPoint * text.em, 1, 0, text.justify,
         PlotLiteral(text.text).c_str());
}

void Picture::Line(std::span<const double> x, std::span<const double> y, int colour,
                   double pixels) const {
  UsePage();
  plcol0(colour);
  plwidth(pixels);
  plline(static_cast<PLINT>(std::min(x.size(), y.size())), x.data(), y.data());
}

void Picture::Frame(const Box& area, int colour, double pixels) const {
  const double h = pixels / 2;
  const double x[] = {area.left - h, area.right + h, area.right + h, area.left - h, area.left - h};
  const double y[] = {area.top - h, area.top - h, area.bottom + h, area.bottom + h, area.top - h};
  Line(x, y, colour, pixels);
}

void Picture::FillBox(const Box& box, int colour) const {
  UsePage();
  const double x[] = {box.left, box.right, box.right, box.left};
  const double y[] = {box.top, box.top, box.bottom, box.bottom};
  plcol0(colour);
  plfill(4, x, y);
}

namespace {

// A tick's place on the pixel grid, so that a line one pixel wide covers one pixel.
double Snapped(double at, double line) {
  return static_cast<int>(line) % 2 == 1 ? std::floor(at) + 0.5 : std::round(at);
}

}  // namespace

void Picture::FrameWithTicks(const Box& a, const std::vector<AxisTick>& left_ticks,
                             const std::vector<AxisTick>& bottom_ticks, double em, double line,
                             AxisSide value_side) const {
  const double h = line / 2;
  const double l = a.left - h, r = a.right + h, t = a.top - h, b = a.bottom + h;
  std::vector<double> x, y;
  const auto to = [&](double px, double py) {
    x.push_back(px);
    y.push_back(py);
  };
  const auto length = [&](const AxisTick& tick) {
    return (tick.major ? kMajorTick : kMinorTick) * em;
  };
  std::vector<AxisTick> side = left_ticks;
  std::sort(side.begin(), side.end(),
            [](const AxisTick& p, const AxisTick& q) { return p.at < q.at; });
  const double edge = value_side == AxisSide::kLeft ? l : r;
  const double out = value_side == AxisSide::kLeft ? -1 : 1;
  // Around the frame clockwise from its top left, the value ticks on the way down or up.
  to(l, t);
  if (value_side == AxisSide::kRight) {
    to(r, t);
    for (const AxisTick& tick : side) {
      const double at = std::clamp(Snapped(tick.at, line), t, b);
      to(edge, at), to(edge + out * length(tick), at), to(edge, at);
    }
    to(r, b);
    to(l, b);
    to(l, t);
  } else {
    for (const AxisTick& tick : side) {
      const double at = std::clamp(Snapped(tick.at, line), t, b);
      to(edge, at), to(edge + out * length(tick), at), to(edge, at);
    }
    to(l, b);
    for (const AxisTick& tick : bottom_ticks) {
      const double at = std::clamp(Snapped(tick.at, line), l, r);
      to(at, b), to(at, b + length(tick)), to(at, b);
    }
    to(r, b);
    to(r, t);
    to(l, t);
  }
  Line(x, y, kInk, line);
}

void Picture::FillColumns(const ColumnRun& run, int colour) {
  if (format_ == PictureFormat::kPng) {
    columns_.emplace_back(run, colour);
    return;
  }
  // One outline for each stretch of columns that are not empty: the tops from left to
  // right, the bottoms back.
  std::vector<double> x, y;
  const auto flush = [&](std::size_t from, std::size_t to) {
    x.clear();
    y.clear();
    for (std::size_t i = from; i < to; ++i) {
      const double left = run.left + static_cast<double>(i);
      x.insert(x.end(), {left, left + 1});
      y.insert(y.end(), {run.top[i], run.top[i]});
    }
    for (std::size_t i = to; i-- > from;) {
      const double left = run.left + static_cast<double>(i);
      x.insert(x.end(), {left + 1, left});
      y.insert(y.end(), {run.bottom[i], run.bottom[i]});
    }
    plcol0(colour);
    plfill(static_cast<PLINT>(x.size()), x.data(), y.data());
  };
  const std::size_t n = std::min(run.top.size(), run.bottom.size());
  for (std::size_t i = 0; i < n;) {
    if (run.top[i] > run.bottom[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && run.top[end] <= run.bottom[end]) ++end;
    flush(i, end);
    i = end;
  }
}

void Picture::Raster(const Box& cells_box, const Box& clip, int columns, int rows,
                     std::vector<float> levels) {
  if (columns <= 0 || rows <= 0) return;
  if (format_ == PictureFormat::kPng) {
    rasters_.push_back({cells_box, clip, columns, rows, std::move(levels)});
    return;
  }
  // A few cells (a colour bar) are boxes of their own: plimage makes a raster of the whole
  // page for every image.
  if (columns * rows <= kMostBoxCells) {
    const double w = cells_box.width() / columns, h = cells_box.height() / rows;
    for (int c = 0; c < columns; ++c) {
      for (int r = 0; r < rows; ++r) {
        const float level = levels[static_cast<std::size_t>(c * rows + r)];
        if (std::isnan(level)) continue;
        const Box cell{std::max(clip.left, cells_box.left + c * w),
                       std::max(clip.top, cells_box.top + r * h),
                       std::min(clip.right, cells_box.left + (c + 1) * w),
                       std::min(clip.bottom, cells_box.top + (r + 1) * h)};
        if (cell.left >= cell.right || cell.top >= cell.bottom) continue;
        plcol1((ScaleStep(level) + 0.5) / kScaleSteps);
        const double x[] = {cell.left, cell.right, cell.right, cell.left};
        const double y[] = {cell.top, cell.top, cell.bottom, cell.bottom};
        plfill(4, x, y);
      }
    }
    return;
  }
  // PLplot's map 1 has the same steps; a cell without a level is below the range, which
  // plimage leaves undrawn.
  std::vector<PLFLT> cells(levels.size());
  std::vector<const PLFLT*> by_column(static_cast<std::size_t>(columns));
  for (std::size_t i = 0; i < levels.size(); ++i) {
    cells[i] = std::isnan(levels[i]) ? -1.0 : (ScaleStep(levels[i]) + 0.5) / kScaleSteps;
  }
  for (std::size_t c = 0; c < by_column.size(); ++c) {
    by_column[c] = cells.data() + c * static_cast<std::size_t>(rows);
  }
  // plimage reads a column past its image where the displayed range ends exactly on the
  // image's edge: it ends a millionth of the image inside.
  const double inset_x = cells_box.width() * 1e-6, inset_y = cells_box.height() * 1e-6;
  plimage(by_column.data(), columns, rows, cells_box.left, cells_box.right, cells_box.top,
          cells_box.bottom, 0, 1, std::max(clip.left, cells_box.left + inset_x),
          std::min(clip.right, cells_box.right - inset_x),
          std::max(clip.top, cells_box.top + inset_y),
          std::min(clip.bottom, cells_box.bottom - inset_y));
}

void Picture::PaintColumns(const ColumnRun& run, int colour) {
  const Rgb ink = kColours[static_cast<std::size_t>(colour)];
  const std::size_t n = std::min(run.top.size(), run.bottom.size());
  // A partly covered pixel takes the ink in sixteenths of its share: enough for a smooth
  // edge, few enough colours for a palette.
  const auto blend = [&](int x, int y, double covered) {
    const int a = static_cast<int>(std::clamp(covered, 0.0, 1.0) * 16 + 0.5);
    if (a <= 0 || y < 0 || y >= height_) return;
    std::uint32_t& p = pixels_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x)];
    const auto mix = [a, p](int shift, std::uint8_t to) {
      const int from = static_cast<int>(p >> shift & 0xFF);
      return static_cast<std::uint32_t>(from + ((to - from) * a + (to >= from ? 8 : -8)) / 16)
             << shift;
    };
    p = mix(16, ink.r) | mix(8, ink.g) | mix(0, ink.b);
  };
  const std::uint32_t full = Packed(ink);
  for (std::size_t i = 0; i < n; ++i) {
    const int x = run.left + static_cast<int>(i);
    const double top = run.top[i], bottom = run.bottom[i];
    if (top > bottom || x < 0 || x >= width_) continue;
    const int first_full = static_cast<int>(std::ceil(top));
    const int last_full = static_cast<int>(std::floor(bottom)) - 1;  // rows wholly covered
    if (first_full > last_full) {
      // Within one or two pixels.
      const int row = static_cast<int>(std::floor(top));
      blend(x, row, std::min<double>(row + 1, bottom) - top);
      if (bottom > row + 1) blend(x, row + 1, bottom - (row + 1));
      continue;
    }
    blend(x, first_full - 1, first_full - top);
    const int from = std::max(first_full, 0), to = std::min(last_full, height_ - 1);
    for (int y = from; y <= to; ++y) {
      pixels_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x)] = full;
    }
    blend(x, last_full + 1, bottom - (last_full + 1));
  }
}

void Picture::PaintRaster(const RasterCells& raster) {
  const Box& cells = raster.cells;
  const int x0 = std::max(0, static_cast<int>(std::lround(std::max(cells.left, raster.clip.left))));
  const int x1 =
      std::min(width_, static_cast<int>(std::lround(std::min(cells.right, raster.clip.right))));
  const int y0 = std::max(0, static_cast<int>(std::lround(std::max(cells.top, raster.clip.top))));
  const int y1 =
      std::min(height_, static_cast<int>(std::lround(std::min(cells.bottom, raster.clip.bottom))));
  for (int x = x0; x < x1; ++x) {
    // The cell under each pixel's middle.
    const auto c = std::clamp<std::size_t>(
        static_cast<std::size_t>((x + 0.5 - cells.left) / cells.width() * raster.columns), 0,
        static_cast<std::size_t>(raster.columns - 1));
    for (int y = y0; y < y1; ++y) {
      const auto r = std::clamp<std::size_t>(
          static_cast<std::size_t>((y + 0.5 - cells.top) / cells.height() * raster.rows), 0,
          static_cast<std::size_t>(raster.rows - 1));
      const float level = raster.levels[c * static_cast<std::size_t>(raster.rows) + r];
      if (std::isnan(level)) continue;
      pixels_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x)] =
          Packed(StepColour(ScaleStep(level)));
    }
  }
}

std::string Picture::Finish() {
  if (!error_.empty()) return error_;
  UsePage();
  plend();
  started_ = false;
  if (format_ == PictureFormat::kPng) {
    cairo_surface_flush(cairo_->surface);
    // A copied text lands where nothing else is drawn: the layout keeps texts apart.
    for (const Copy& copy : copies_) {
      const Drawn& f = copy.from;
      for (int y = f.top; y < f.bottom; ++y) {
        const int to_y = y + copy.dy, to_x = f.left + copy.dx;
        if (to_y < 0 || to_y >= height_ || to_x < 0 || to_x + (f.right - f.left) > width_) continue;
        std::copy_n(
            &pixels_[static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(f.left)],
            f.right - f.left,
            &pixels_[static_cast<std::size_t>(to_y) * stride_ + static_cast<std::size_t>(to_x)]);
      }
    }
    for (const RasterCells& raster : rasters_) PaintRaster(raster);
    for (const auto& [run, colour] : columns_) PaintColumns(run, colour);
    const std::string png = EncodePng({pixels_.get(), stride_ * static_cast<std::size_t>(height_)},
                                      width_, height_, stride_);
    if (!file_.Write(png.data(), png.size())) {
      const std::string why = file_.error();
      file_.Abandon();
      return "cannot write the picture: " + why;
    }
  } else if (stream_.failed) {
    const std::string why = file_.error();
    file_.Abandon();
    return "cannot write the picture: " + why;
  } else if (!stream_.written) {
    file_.Abandon();
    return "the plotting library wrote nothing";
  }
  if (!file_.Commit()) return file_.error();
  return {};
}

}  // namespace varlo::cli
