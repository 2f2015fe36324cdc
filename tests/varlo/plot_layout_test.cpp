// The pictures' text as it was drawn: every glyph of an SVG is read back (cairo writes each
// text as a group of glyph references, each glyph an outline), so that each text's box is
// what its glyphs cover, not what the layout meant. At every size and panel count a page
// either holds all its texts inside it, apart from each other and off the panels, or is
// refused naming a size that does. Then the time axis's labels, the texts of a panel with no
// data, and the titles and captions that count and time what the picture shows.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <regex>

#include "age/age_header.hpp"
#include "axis_ticks.hpp"
#include "lib/time_model.hpp"
#include "page_layout.hpp"
#include "picture.hpp"
#include "plot_panels.hpp"
#include "run_program.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

using cli::Box;

constexpr int kFrames = 10000;  // 10 s at 1000 samples per second from 2024-01-01T00:00:00Z

// `channels` channels of a slow ramp, each its own level, 10 s at 1000 samples per second.
std::vector<std::uint8_t> Ramps(int channels, std::uint16_t identifier = 4711,
                                std::int16_t second = 0, int frames = kFrames) {
  age::HeaderSpec spec;
  spec.interval_code = 1;
  spec.channel_count = static_cast<std::int8_t>(channels);
  spec.sample_format = age::kFloatSampleFormat;
  spec.id_number = identifier;
  spec.second = second;
  std::vector<std::uint32_t> words;
  for (int f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      words.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(c + f / 1000.0)));
    }
  }
  return AgeImage(spec, words);
}

struct SvgText {
  Box box;
  int glyphs = 0;
};

struct Svg {
  double width = 0, height = 0;
  std::vector<SvgText> texts;  // in the order drawn
  std::vector<Box> frames;     // what the black lines around each panel enclose, ticks too
};

std::vector<double> Numbers(const std::string& text) {
  std::vector<double> numbers;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') {
      double value = 0;
      const auto [next, ec] = std::from_chars(p, end, value);
      if (ec == std::errc()) {
        numbers.push_back(value);
        p = next;
        continue;
      }
    }
    ++p;
  }
  return numbers;
}

Box BoxOfPoints(const std::vector<double>& xy, double dx = 0, double dy = 0) {
  Box box{1e300, 1e300, -1e300, -1e300};
  for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
    box.left = std::min(box.left, xy[i] + dx), box.right = std::max(box.right, xy[i] + dx);
    box.top = std::min(box.top, xy[i + 1] + dy), box.bottom = std::max(box.bottom, xy[i + 1] + dy);
  }
  return box;
}

// The text of attribute `name` in the element that starts at `at`.
std::string Attribute(const std::string& text, std::size_t at, const std::string& name) {
  const std::size_t close = text.find('>', at);
  const std::size_t start = text.find(" " + name + "=\"", at);
  if (start == std::string::npos || start > close) return "";
  const std::size_t value = start + name.size() + 3;
  return text.substr(value, text.find('"', value) - value);
}

Svg ReadSvg(const std::string& path) {
  const std::string text = ReadWholeFile(path);
  Svg svg;
  const std::size_t root = text.find("<svg");
  svg.width = Numbers(Attribute(text, root, "width")).at(0);
  svg.height = Numbers(Attribute(text, root, "height")).at(0);
  // Each glyph's outline, by its id.
  std::map<std::string, Box> glyphs;
  for (std::size_t at = 0; (at = text.find("<symbol ", at)) != std::string::npos; ++at) {
    const std::string id = Attribute(text, at, "id");
    const std::size_t outline = text.find("<path ", at);
    const std::vector<double> xy = Numbers(Attribute(text, outline, "d"));
    if (xy.size() >= 2) glyphs[id] = BoxOfPoints(xy);
  }
  for (std::size_t at = 0; (at = text.find("<g style=\"fill:", at)) != std::string::npos;) {
    const std::size_t end = text.find("</g>", at);
    SvgText t;
    t.box = {1e300, 1e300, -1e300, -1e300};
    for (std::size_t use = at; (use = text.find("<use ", use)) < end; ++use) {
      const auto found = glyphs.find(Attribute(text, use, "xlink:href").substr(1));
      if (found == glyphs.end()) continue;  // a blank
      const double x = std::stod(Attribute(text, use, "x")),
                   y = std::stod(Attribute(text, use, "y"));
      const Box& g = found->second;
      t.box = {std::min(t.box.left, g.left + x), std::min(t.box.top, g.top + y),
               std::max(t.box.right, g.right + x), std::max(t.box.bottom, g.bottom + y)};
      ++t.glyphs;
    }
    if (t.glyphs > 0) svg.texts.push_back(t);
    at = end;
  }
  // The black lines: the frames with their ticks. Paths carry the device's flip of y as a
  // transform.
  for (std::size_t at = 0; (at = text.find("<path style=\"fill:none;", at)) != std::string::npos;
       ++at) {
    if (Attribute(text, at, "style").find("stroke:rgb(0%,0%,0%)") == std::string::npos) continue;
    std::vector<double> xy = Numbers(Attribute(text, at, "d"));
    const std::vector<double> t = Numbers(Attribute(text, at, "transform"));  // matrix(a b c d e f)
    for (std::size_t i = 0; t.size() == 6 && i + 1 < xy.size(); i += 2) {
      const double x = xy[i], y = xy[i + 1];
      xy[i] = t[0] * x + t[2] * y + t[4];
      xy[i + 1] = t[1] * x + t[3] * y + t[5];
    }
    svg.frames.push_back(BoxOfPoints(xy));
  }
  // The device draws a long line in pieces: pieces that touch are one panel's frame.
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < svg.frames.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < svg.frames.size() && !merged; ++j) {
        Box& a = svg.frames[i];
        const Box& b = svg.frames[j];
        if (a.left > b.right + 0.5 || b.left > a.right + 0.5 || a.top > b.bottom + 0.5 ||
            b.top > a.bottom + 0.5) {
          continue;
        }
        a = {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
             std::max(a.bottom, b.bottom)};
        svg.frames.erase(svg.frames.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
      }
    }
  }
  return svg;
}

// Interiors that meet by more than a hundredth of a pixel.
bool Meet(const Box& a, const Box& b) {
  return std::min(a.right, b.right) - std::max(a.left, b.left) > 0.01 &&
         std::min(a.bottom, b.bottom) - std::max(a.top, b.top) > 0.01;
}

void ExpectLegible(const Svg& svg, std::size_t frames) {
  EXPECT_EQ(svg.frames.size(), frames);
  const Box page{0, 0, svg.width, svg.height};
  for (std::size_t i = 0; i < svg.texts.size(); ++i) {
    const Box& a = svg.texts[i].box;
    EXPECT_TRUE(a.left >= -0.01 && a.top >= -0.01 && a.right <= page.right + 0.01 &&
                a.bottom <= page.bottom + 0.01)
        << "text " << i << " leaves the page: " << a.left << "," << a.top << " " << a.right << ","
        << a.bottom;
    for (std::size_t j = i + 1; j < svg.texts.size(); ++j) {
      EXPECT_FALSE(Meet(a, svg.texts[j].box)) << "texts " << i << " and " << j << " overlap";
    }
    for (const Box& f : svg.frames) {
      EXPECT_FALSE(Meet(a, f)) << "text " << i << " lies on a panel at " << f.left << "," << f.top;
    }
  }
}

TEST(PlotLayout, EveryTextFitsThePageApartFromTheOthersAndThePanelsAtEverySize) {
  TempDir dir;
  const std::string path = dir.Write("ramps.dat", Ramps(16));
  const std::vector<std::pair<int, int>> sizes = {
      {400, 300},   {400, 4000}, {4000, 300}, {640, 480},  {1200, 0},
      {1200, 1200}, {3000, 400}, {800, 2400}, {4000, 4000}};  // 0: the default height
  int refused = 0;
  for (const auto& [width, height] : sizes) {
    for (const int panels : {1, 2, 5, 8, 12, 16}) {
      for (const bool spectrogram : {false, true}) {
        const auto command = [&](int w, int h) {
          std::vector<std::string> arguments = {"plot",
                                                path,
                                                "-o",
                                                dir.File("p.svg"),
                                                "--force",
                                                "--channels",
                                                "1-" + std::to_string(panels),
                                                "--width",
                                                std::to_string(w)};
          if (h > 0) arguments.insert(arguments.end(), {"--height", std::to_string(h)});
          if (spectrogram) arguments.push_back("--spectrogram");
          return arguments;
        };
        SCOPED_TRACE(::testing::PrintToString(command(width, height)));
        ProgramRun run = RunVarlo(command(width, height));
        if (run.exit_code == 2) {
          // Too small: the run names the smallest page that holds the labels, and that one
          // does.
          ++refused;
          std::smatch m;
          ASSERT_TRUE(std::regex_search(
              run.err, m,
              std::regex(
                  R"re(too small for the labels of \d+ panels?; the smallest that holds them is (\d+) x (\d+))re")))
              << run.err;
          const int w = std::stoi(m[1]), h = std::stoi(m[2]);
          EXPECT_GE(w, width);
          EXPECT_GE(h, height);
          EXPECT_TRUE(w > width || h > height);
          run = RunVarlo(command(w, h));
        }
        ASSERT_EQ(run.exit_code, 0) << run.err;
        ExpectLegible(ReadSvg(dir.File("p.svg")),
                      static_cast<std::size_t>(panels) + (spectrogram ? 2 : 0));
      }
    }
  }
  EXPECT_GT(refused, 0);  // the table reaches pages too small for their panels
}

// Across midnight the time axis writes the date under the first label and under the first
// label of the new day: two lines under the panel, each text apart from the others.
TEST(PlotLayout, AWindowAcrossMidnightHasTheDatesUnderItsTimes) {
  TempDir dir;
  age::HeaderSpec spec;
  spec.interval_code = 1;
  spec.channel_count = 1;
  spec.hour = 23, spec.minute = 59, spec.second = 50;
  const std::string path = dir.Write("late.dat", AgeImage(spec, PatternWords(1, 20000)));
  const ProgramRun run = RunVarlo({"plot", path, "-o", dir.File("p.svg")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Svg svg = ReadSvg(dir.File("p.svg"));
  ExpectLegible(svg, 1);
  ASSERT_EQ(svg.frames.size(), 1u);
  std::vector<int> glyphs;  // of the texts under the panel
  for (const SvgText& t : svg.texts) {
    if (t.box.top >= svg.frames[0].bottom) glyphs.push_back(t.glyphs);
  }
  // The times (eight glyphs each, from 23:59:50 to 00:00:10), two dates of ten glyphs, and
  // the caption.
  const auto times = std::count(glyphs.begin(), glyphs.end(), 8);
  EXPECT_GE(times, 3);
  EXPECT_EQ(std::count(glyphs.begin(), glyphs.end(), 10), 2);
  EXPECT_EQ(glyphs.size(), static_cast<std::size_t>(times) + 3);
}

// A page one pixel shorter than the smallest one named is refused again.
TEST(PlotLayout, TheSmallestPageNamedIsTheSmallest) {
  TempDir dir;
  const std::string path = dir.Write("ramps.dat", Ramps(16));
  const ProgramRun run =
      RunVarlo({"plot", path, "-o", dir.File("p.png"), "--width", "400", "--height", "300"});
  ASSERT_EQ(run.exit_code, 2);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.err, m, std::regex(R"re(is (\d+) x (\d+)\n)re"))) << run.err;
  const std::string w = m[1], h = m[2];
  EXPECT_EQ(
      RunVarlo({"plot", path, "-o", dir.File("p.png"), "--width", w, "--height", h}).exit_code, 0);
  EXPECT_EQ(RunVarlo({"plot", path, "-o", dir.File("q.png"), "--width", w, "--height",
                      std::to_string(std::stoi(h) - 1)})
                .exit_code,
            2);
}

// The labels of the time axis at the finest step that puts ticks at least a quarter of the
// window apart: hours, minutes and seconds always, the decimals the step needs, and the
// date under the first label and where the day changes when the window crosses midnight.
TEST(TimeAxis, LabelsSayHoursMinutesAndSecondsForEverySpan) {
  using lib::Instant;
  const auto at = [](const char* iso) { return *lib::ParseIsoInstant(iso); };
  struct Case {
    const char* from;
    lib::LongNanos span;
    std::vector<std::string> labels;  // "time" or "time date"
  };
  constexpr lib::LongNanos kS = lib::kNanosPerSecond;
  const std::vector<Case> cases = {
      {"2024-05-01T12:00:00Z", 30 * kS, {"12:00:00", "12:00:10", "12:00:20", "12:00:30"}},
      {"2024-05-01T12:00:00Z", 10 * 60 * kS, {"12:00:00", "12:05:00", "12:10:00"}},
      {"2024-05-01T12:00:00Z",
       2 * kS,
       {"12:00:00.0", "12:00:00.5", "12:00:01.0", "12:00:01.5", "12:00:02.0"}},
      {"2024-05-01T12:00:00.990Z",
       20'000'000,
       {"12:00:00.990", "12:00:00.995", "12:00:01.000", "12:00:01.005", "12:00:01.010"}},
      {"2024-05-01T12:00:00Z",
       400'000,
       {"12:00:00.0000", "12:00:00.0001", "12:00:00.0002", "12:00:00.0003", "12:00:00.0004"}},
      {"2024-05-01T23:59:50Z",
       20 * kS,
       {"23:59:50 2024-05-01", "23:59:55", "00:00:00 2024-05-02", "00:00:05", "00:00:10"}},
      {"2024-05-01T00:00:00Z",
       3 * 86400 * kS,
       {"00:00:00 2024-05-01", "00:00:00 2024-05-02", "00:00:00 2024-05-03",
        "00:00:00 2024-05-04"}},
      {"1969-12-31T23:59:58Z",
       4 * kS,
       {"23:59:58 1969-12-31", "23:59:59", "00:00:00 1970-01-01", "00:00:01", "00:00:02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    const Instant from = at(c.from);
    const cli::TimeStep step = cli::TimeStepAtLeast(c.span / 4);
    std::vector<std::string> labels;
    for (const cli::TimeTick& tick :
         cli::TimeTicks(from, c.span, step, cli::CrossesMidnight(from, c.span))) {
      if (tick.major) labels.push_back(tick.time + (tick.date.empty() ? "" : " " + tick.date));
    }
    EXPECT_EQ(labels, c.labels);
  }
}

// The value axis: steps of 1, 2, 2.5 or 5 times a power of ten, and labels with the fewest
// decimals that tell them apart.
TEST(ValueAxis, LabelsTellTheirTicksApart) {
  struct Case {
    double low, high, gap;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases = {
      {-1.1, 1.1, 0.6, {"-1", "0", "1"}},
      {-1.1, 1.1, 0.3, {"-1.0", "-0.5", "0.0", "0.5", "1.0"}},
      {0, 1, 0.22, {"0.00", "0.25", "0.50", "0.75", "1.00"}},
      {-100, 0, 22, {"-100", "-75", "-50", "-25", "0"}},
      {-8388608, 8388607, 3e6, {"-5000000", "0", "5000000"}},
      {0, 3e7, 1e7, {"0e+00", "1e+07", "2e+07", "3e+07"}},
      {0, 1e7, 2.5e6, {"0.00e+00", "2.50e+06", "5.00e+06", "7.50e+06", "1.00e+07"}},
      {1e-7, 4e-7, 1e-7, {"1e-07", "2e-07", "3e-07", "4e-07"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gap);
    std::vector<std::string> labels;
    for (const cli::ValueTick& t : cli::ValueTicks(c.low, c.high, cli::ValueStepAtLeast(c.gap))) {
      labels.push_back(t.label);
    }
    EXPECT_EQ(labels, c.labels);
  }
}

// A panel without a sample in the window keeps its name and what its values are, says that
// it has no data where its trace would be, and carries no value axis.
TEST(PlotLayout, AnEmptyPanelKeepsItsLabelsAndSaysItHasNoData) {
  TempDir dir;
  output::SafeFile file;
  ASSERT_TRUE(file.Create(dir.File("p.svg"), {}));
  cli::Picture picture(file, 800, 500);
  ASSERT_EQ(picture.error(), "");
  cli::PlotSpec spec;
  spec.width = 800;
  spec.height = 500;
  spec.traces = 2;
  spec.from = {1714564800, 0};
  spec.to = {1714564810, 0};
  spec.shortest_labels = {"1001 ch 1", "1002 ch 1"};
  spec.shortest_units = {"float32", "float32"};
  std::string why;
  const std::optional<cli::PlotFrame> frame = cli::LayOutPlotFrame(spec, picture, why);
  ASSERT_TRUE(frame) << why;
  cli::PlotPage page;
  page.title = "2 files";
  page.window = {spec.from, spec.to, frame->columns};
  for (const std::uint16_t identifier : {std::uint16_t{1001}, std::uint16_t{1002}}) {
    const std::string name = std::to_string(identifier) + " ch 1";
    page.panels.push_back({identifier,
                           1,
                           1'000'000,
                           {name + " (channel id 7)", name},
                           {"float32 as stored", "float32"},
                           lib::Envelope(frame->columns)});
  }
  for (int c = 0; c < frame->columns; ++c) {  // the first panel has samples, the second none
    page.panels[0].envelope.low[static_cast<std::size_t>(c)] = -1;
    page.panels[0].envelope.high[static_cast<std::size_t>(c)] = 1;
  }
  const std::vector<cli::PlacedText> texts = cli::PlotPageTexts(*frame, page, picture);
  const auto within = [](const Box& box, const Box& area) {
    return box.left >= area.left && box.right <= area.right && box.top >= area.top &&
           box.bottom <= area.bottom;
  };
  for (std::size_t p = 0; p < 2; ++p) {
    SCOPED_TRACE(p);
    const Box& area = frame->areas[p];
    std::vector<std::string> line, inside, beside;
    for (const cli::PlacedText& t : texts) {
      if (t.box.bottom <= area.top && t.box.bottom > area.top - frame->em) line.push_back(t.text);
      if (within(t.box, area)) inside.push_back(t.text);
      if (t.box.right <= area.left && t.box.top < area.bottom && t.box.bottom > area.top) {
        beside.push_back(t.text);
      }
    }
    EXPECT_EQ(line, (std::vector<std::string>{page.panels[p].labels[0], "float32 as stored"}));
    if (p == 0) {
      EXPECT_TRUE(inside.empty());
      EXPECT_GE(beside.size(), 2u);  // the value axis's labels
    } else {
      EXPECT_EQ(inside, std::vector<std::string>{"no data in this window"});
      EXPECT_TRUE(beside.empty());
    }
  }
}

// The drawn page shows it too: the empty panel's label line holds its two texts and its
// area the note, for a window that one station's file does not reach.
TEST(PlotLayout, AnEmptyPanelIsLabelledInThePicture) {
  TempDir dir;
  const std::string early = dir.Write("early.dat", Ramps(1, 1001));
  const std::string late = dir.Write("late.dat", Ramps(1, 1002, 20));
  const ProgramRun run = RunVarlo({"plot", early, late, "-o", dir.File("p.svg"), "--to", "5s"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Svg svg = ReadSvg(dir.File("p.svg"));
  ASSERT_EQ(svg.frames.size(), 2u);
  std::vector<Box> frames = svg.frames;
  std::sort(frames.begin(), frames.end(), [](const Box& a, const Box& b) { return a.top < b.top; });
  const Box& empty = frames[1];
  int line = 0, inside = 0;
  for (const SvgText& t : svg.texts) {
    if (t.box.bottom <= empty.top && t.box.top > frames[0].bottom + 2) ++line;
    if (t.box.left > empty.left && t.box.right < empty.right && t.box.top > empty.top &&
        t.box.bottom < empty.bottom) {
      inside += t.glyphs;
    }
  }
  EXPECT_EQ(line, 2);     // "1002 ch 1 (channel id 0)" and "float32 as stored"
  EXPECT_EQ(inside, 18);  // "no data in this window", its blanks drawing nothing
}

// The title counts the files the window covers, or names the one it covers: here the
// window reaches the first of two files, and the title is its name.
TEST(PlotLayout, TheTitleNamesWhatTheWindowCovers) {
  TempDir dir;
  const std::string first = dir.Write("a.dat", Ramps(1, 1001));
  const std::string second = dir.Write("b.dat", Ramps(1, 1001, 20));
  const auto title_glyphs = [&](const std::vector<std::string>& files,
                                const std::vector<std::string>& window) {
    std::vector<std::string> arguments = {"plot"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    arguments.insert(arguments.end(), {"-o", dir.File("t.svg"), "--force"});
    arguments.insert(arguments.end(), window.begin(), window.end());
    const ProgramRun run = RunVarlo(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const Svg svg = ReadSvg(dir.File("t.svg"));
    const auto top =
        std::min_element(svg.texts.begin(), svg.texts.end(),
                         [](const SvgText& a, const SvgText& b) { return a.box.top < b.box.top; });
    return top == svg.texts.end() ? 0 : top->glyphs;
  };
  // A window that covers one file names it, as the plot of that file alone does; the path,
  // in a folder of a random name, may hold letters the font draws as one glyph ("ff").
  EXPECT_EQ(title_glyphs({first, second}, {"--to", "5s"}), title_glyphs({first}, {}));
  // The font draws "fi" as one glyph.
  EXPECT_EQ(title_glyphs({first, second}, {}), 5);  // "2 files"
  EXPECT_EQ(title_glyphs({first, second}, {"--from", "12s", "--to", "15s"}),
            19);  // "0 of 2 files in the window"
}

// The timeline's caption writes each end of the window with its own station's decimals:
// a station at 7812.5 samples per second in the middle of the campaign lends its six to
// neither end.
TEST(Timeline, TheCaptionTakesEachEndsOwnDecimals) {
  TempDir dir;
  const std::string a = dir.Write("a.dat", Ramps(1, 1001));
  age::HeaderSpec fast;
  fast.interval_code = -2;  // 7812.5 samples per second
  fast.channel_count = 1;
  fast.id_number = 1002;
  fast.second = 2;
  const std::string b = dir.Write("b.dat", AgeImage(fast, PatternWords(1, 15625)));
  const ProgramRun run = RunVarlo({"scan", a, b, "--plot", dir.File("t.svg")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Svg svg = ReadSvg(dir.File("t.svg"));
  const auto lowest = std::max_element(
      svg.texts.begin(), svg.texts.end(),
      [](const SvgText& x, const SvgText& y) { return x.box.bottom < y.box.bottom; });
  ASSERT_NE(lowest, svg.texts.end());
  const std::string caption = "UTC, 2024-01-01T00:00:00.000Z to 2024-01-01T00:00:10.000Z";
  EXPECT_EQ(lowest->glyphs,
            std::count_if(caption.begin(), caption.end(), [](char c) { return c != ' '; }));
}

}  // namespace
}  // namespace varlo::testing
