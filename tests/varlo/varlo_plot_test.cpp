// `varlo plot` draws what is in the file where it belongs: a recording with a known step on
// each channel, read back from the picture pixel by pixel, for each form of window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <numbers>

#include "age/age_header.hpp"
#include "run_program.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

constexpr int kFrames = 10000;  // 10 s at 1000 samples per second from 2024-01-01T00:00:00Z
constexpr int kUpAt = 4000;     // channel 1 steps from -1 to +1 here
constexpr int kDownAt = 6000;   // channel 2 steps from +1 to -1 here

std::vector<std::uint8_t> StepRecording() {
  age::HeaderSpec spec;
  spec.interval_code = 1;
  spec.channel_count = 2;
  spec.sample_format = age::kFloatSampleFormat;
  spec.id_number = 4711;
  std::vector<std::uint32_t> words;
  for (int f = 0; f < kFrames; ++f) {
    words.push_back(std::bit_cast<std::uint32_t>(f < kUpAt ? -1.0f : 1.0f));
    words.push_back(std::bit_cast<std::uint32_t>(f < kDownAt ? 1.0f : -1.0f));
  }
  return AgeImage(spec, words);
}

// `channels` channels that all step from -1 to +1 halfway.
std::vector<std::uint8_t> HalfwayStepRecording(int channels) {
  age::HeaderSpec spec;
  spec.interval_code = 1;
  spec.channel_count = static_cast<std::int8_t>(channels);
  spec.sample_format = age::kFloatSampleFormat;
  std::vector<std::uint32_t> words;
  for (int f = 0; f < kFrames; ++f) {
    for (int c = 0; c < channels; ++c) {
      words.push_back(std::bit_cast<std::uint32_t>(f < kFrames / 2 ? -1.0f : 1.0f));
    }
  }
  return AgeImage(spec, words);
}

struct Rgb {
  int r, g, b;
};

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // RGB, row after row
  Rgb At(int x, int y) const {
    const std::size_t i = 3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(x));
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }
  bool Ink(int x, int y) const {  // the frames are drawn black, the traces blue
    const Rgb p = At(x, y);
    return std::max({p.r, p.g, p.b}) < 180 && !Trace(x, y);
  }
  bool Trace(int x, int y) const {  // the samples are drawn blue, here and there over a tick
    const Rgb p = At(x, y);
    return p.b - p.r > 40 && p.b > 60;
  }
};

Image ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  Image image;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGB;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) return {};
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  return image;
}

// A panel's frame as the picture shows it: the pixel boundaries its lines straddle.
struct Box {
  double left, right, top, bottom;
};

// Frames are the rows where ink runs across most of the page, in pairs from the top.
std::vector<Box> FindPanels(const Image& image) {
  std::vector<int> rows;
  for (int y = 0; y < image.height; ++y) {
    int run = 0;
    for (int x = 0; x < image.width; ++x) run += image.Ink(x, y) ? 1 : 0;
    if (run > image.width * 6 / 10) rows.push_back(y);
  }
  std::vector<double> lines;  // neighbouring rows are one antialiased line
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0 && rows[i] == rows[i - 1] + 1) {
      lines.back() = (lines.back() + rows[i] + 0.5) / 2 + 0.25;
      continue;
    }
    lines.push_back(rows[i] + 0.5);
  }
  std::vector<Box> boxes;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) {
    // The frame's top line is the longest run of ink on its row.
    const int y = static_cast<int>(lines[i]);
    int best = 0, best_end = 0;
    for (int x = 0, run = 0; x < image.width; ++x) {
      run = image.Ink(x, y) ? run + 1 : 0;
      if (run > best) best = run, best_end = x + 1;
    }
    boxes.push_back({best_end - best + 0.5, best_end - 0.5, lines[i], lines[i + 1]});
  }
  return boxes;
}

// Checks that the trace in `box` sits at `before` left of the step and at `after` right of
// it, the step at `step` (a share of the window), the values' range being -1.1..1.1 (the
// samples' range and 5% of it above and below).
void ExpectStep(const Image& image, const Box& box, double step, double before, double after) {
  const auto row_of = [&](double v) { return box.top + (1.1 - v) / 2.2 * (box.bottom - box.top); };
  const double step_x = box.left + step * (box.right - box.left);
  int columns_checked = 0;
  for (int x = static_cast<int>(box.left) + 3; x < static_cast<int>(box.right) - 3; ++x) {
    if (std::fabs(x + 0.5 - step_x) < 3) continue;
    const double want = row_of(x + 0.5 < step_x ? before : after);
    int hits = 0;
    for (int y = static_cast<int>(box.top) + 2; y < static_cast<int>(box.bottom) - 2; ++y) {
      if (!image.Trace(x, y)) continue;
      ++hits;
      EXPECT_NEAR(y + 0.5, want, 2.0) << "column " << x;
    }
    EXPECT_GT(hits, 0) << "column " << x << " has no trace";
    ++columns_checked;
  }
  EXPECT_GT(columns_checked, 100);
  // The step itself joins the two levels: every row between them has trace next to it.
  int rows = 0, joined = 0;
  for (int y = static_cast<int>(row_of(1)) + 1; y < static_cast<int>(row_of(-1)); ++y, ++rows) {
    bool hit = false;
    for (int x = static_cast<int>(step_x) - 2; x <= static_cast<int>(step_x) + 2; ++x) {
      hit = hit || image.Trace(x, y);
    }
    joined += hit ? 1 : 0;
  }
  EXPECT_EQ(joined, rows);
}

// Frames first_frame.. of one sweeping signal, 1000 samples per second from start_s seconds
// after 2024-01-01T00:00:00Z, as an AGE file of float samples.
std::vector<std::uint8_t> SweepFile(int start_s, int first_frame, int frames) {
  age::HeaderSpec spec;
  spec.interval_code = 1;
  spec.channel_count = 1;
  spec.sample_format = age::kFloatSampleFormat;
  spec.second = static_cast<std::int16_t>(start_s);
  std::vector<std::uint32_t> words;
  for (int f = first_frame; f < first_frame + frames; ++f) {
    const double t = f / 1000.0;
    words.push_back(std::bit_cast<std::uint32_t>(static_cast<float>(
        std::sin(2 * std::numbers::pi * (50 + 10 * t) * t) + 0.1 * std::sin(f * 0.7))));
  }
  return AgeImage(spec, words);
}

// The spectrogram's colours: neither paper, nor trace, nor the greys of ink and text.
bool ScaleColoured(const Rgb& p) {
  const int spread = std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b});
  return spread > 3 && !(p.b - p.r > 40 && p.b > 60);
}

// The runs of scale-coloured pixels along row y, as [begin, end) columns.
std::vector<std::pair<int, int>> ColouredRuns(const Image& image, int y) {
  std::vector<std::pair<int, int>> runs;
  for (int x = 0; x < image.width; ++x) {
    if (!ScaleColoured(image.At(x, y))) continue;
    if (!runs.empty() && runs.back().second == x) {
      ++runs.back().second;
    } else {
      runs.push_back({x, x + 1});
    }
  }
  return runs;
}

class VarloPlot : public ::testing::Test {
 protected:
  void SetUp() override { path_ = dir_.Write("step.dat", StepRecording()); }
  TempDir dir_;
  std::string path_;
};

TEST_F(VarloPlot, DrawsEachStepWhereItsTimeFallsForEveryFormOfWindow) {
  struct Case {
    std::vector<std::string> window;
    double up, down;  // where the steps fall, as shares of the window's width
  };
  const std::vector<Case> cases = {
      {{}, 0.4, 0.6},
      {{"--from", "2.0", "--to", "8s"}, 2.0 / 6, 4.0 / 6},
      {{"--from", "2000", "--to", "8000"}, 2.0 / 6, 4.0 / 6},
      {{"--from", "2024-01-01T00:00:03Z", "--to", "2024-01-01T00:00:07.000Z"}, 0.25, 0.75},
      // Places beyond the files are their ends, however far: no product of a frame and its
      // interval may wrap.
      {{"--to", "9223372036854775"}, 0.4, 0.6},
      {{"--to", "18446744073709552"}, 0.4, 0.6},
      {{"--to", "9223372036854775807"}, 0.4, 0.6},
      {{"--from", "2000-01-01T00:00:00Z", "--to", "9999-12-31T23:59:59.999999999Z"}, 0.4, 0.6},
      {{"--from", "0000-01-01T00:00:00Z", "--to", "9223372035.999999999s"}, 0.4, 0.6},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"plot", path_,      "-o",  dir_.File("s.png"), "--width",
                                          "640",  "--height", "420", "--force"};
    arguments.insert(arguments.end(), c.window.begin(), c.window.end());
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = RunVarlo(arguments);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Image image = ReadPng(dir_.File("s.png"));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 420);
    const std::vector<Box> panels = FindPanels(image);
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_LT(panels[0].bottom, panels[1].top);  // channel 1 above channel 2
    ExpectStep(image, panels[0], c.up, -1, 1);
    ExpectStep(image, panels[1], c.down, 1, -1);
  }
}

TEST_F(VarloPlot, DrawsTheChannelsAskedFor) {
  const ProgramRun run = RunVarlo({"plot", path_, "-o", dir_.File("c.png"), "--channels", "2",
                                   "--width", "500", "--height", "240"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const Image image = ReadPng(dir_.File("c.png"));
  const std::vector<Box> panels = FindPanels(image);
  ASSERT_EQ(panels.size(), 1u);
  ExpectStep(image, panels[0], 0.6, 1, -1);
}

TEST_F(VarloPlot, WritesSvgAndPdf) {
  ASSERT_EQ(RunVarlo({"plot", path_, "-o", dir_.File("s.svg"), "--spectrogram"}).exit_code, 0);
  const std::string parse =
      "/usr/bin/python3 -c 'import sys, xml.etree.ElementTree as t; "
      "r = t.parse(sys.argv[1]).getroot(); sys.exit(not r.tag.endswith(\"svg\"))' " +
      dir_.File("s.svg");
  EXPECT_EQ(std::system(parse.c_str()), 0);
  ASSERT_EQ(RunVarlo({"plot", path_, "-o", dir_.File("s.pdf")}).exit_code, 0);
  EXPECT_EQ(ReadWholeFile(dir_.File("s.pdf")).substr(0, 5), "%PDF-");
}

TEST_F(VarloPlot, RefusesWhatItCannotDraw) {
  age::HeaderSpec bad;
  bad.interval_code = 9;
  dir_.Write("bad.dat", AgeImage(bad, PatternWords(1, 10)));
  struct Case {
    std::vector<std::string> arguments;  // after "plot"; "{dir}/" stands for the fixtures
    int exit_code;
    std::string err_has;
    bool picture;  // whether out.png is there afterwards
  };
  const std::vector<Case> cases = {
      {{"{dir}/step.dat", "-o", "{dir}/out.gif"}, 2, "out.gif", false},
      {{"{dir}/step.dat"}, 2, "--output is required", false},
      {{"{dir}/step.dat", "-o", "{dir}/out.png", "--channels", "0"}, 2, "--channels", false},
      {{"{dir}/step.dat", "-o", "{dir}/out.png", "--from", "soon"}, 2, "soon", false},
      {{"{dir}/step.dat", "-o", "{dir}/out.png", "--from", "5s", "--to", "4s"},
       2,
       "must come after",
       false},
      {{"{dir}/step.dat", "-o", "{dir}/out.png", "--width", "199"}, 2, "--width", false},
      {{"{dir}/step.dat", "-o", "{dir}/out.png", "--spectrogram", "--db-range=-40:-120"},
       2,
       "the low end must be below the high end",
       false},
      {{"{dir}/step.dat", "-o", "{dir}/out.png", "--spectrogram", "--db-range", "loud"},
       2,
       "is not LOW:HIGH in dB",
       false},
      {{"{dir}/step.dat", "-o", "{dir}/out.png", "--width", "300", "--height", "120"},
       2,
       "the smallest that holds them is",
       false},
      {{"{dir}/step.dat", "-o", "{dir}/out.png", "--height", "200", "--channels", "1,2"},
       0,
       "",
       true},
      {{"{dir}/bad.dat", "-o", "{dir}/out.png"}, 1, "interval code 9", false},
      {{"{dir}/step.dat", "{dir}/bad.dat", "-o", "{dir}/out.png"}, 1, "interval code 9", true},
      {{"{dir}/step.dat", "-o", "{dir}/out.png", "--channels", "3"},
       1,
       "none of the channels asked for",
       false},
      {{"{dir}/step.dat", "-o", "{dir}/out.png", "--from", "20s", "--to", "9223372036854775"},
       2,
       "holds no time of the files",
       false},
      {{"{dir}/step.dat", "-o", "{dir}/missing/out.png"}, 1, "cannot create", false},
  };
  const std::string dir = dir_.path();
  const auto expand = [&](std::string text) {
    for (std::size_t at; (at = text.find("{dir}/")) != std::string::npos;) text.replace(at, 6, dir);
    return text;
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir_.File("out.png"));
    std::vector<std::string> arguments = {"plot"};
    for (const std::string& a : c.arguments) arguments.push_back(expand(a));
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const ProgramRun run = RunVarlo(arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
    EXPECT_EQ(std::filesystem::exists(dir_.File("out.png")), c.picture);
    // Nothing half-written is left behind: only the fixtures and the picture.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      files += entry.path().filename().string()[0] == '.' ? 100 : 1;
    }
    EXPECT_EQ(files, 2 + (c.picture ? 1 : 0));
  }
}

// The fold takes channel counts that fill its vectors unevenly too (the sanitizer build
// checks its buffer's allocation): every channel gets its panel and its step.
TEST_F(VarloPlot, DrawsFilesOfOneThreeAndSixteenChannels) {
  for (const int channels : {1, 3, 16}) {
    SCOPED_TRACE(channels);
    const std::string name = "c" + std::to_string(channels);
    const std::string path = dir_.Write(name + ".dat", HalfwayStepRecording(channels));
    const ProgramRun run = RunVarlo({"plot", path, "-o", dir_.File(name + ".png")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const Image image = ReadPng(dir_.File(name + ".png"));
    const std::vector<Box> panels = FindPanels(image);
    ASSERT_EQ(panels.size(), static_cast<std::size_t>(channels));
    for (const Box& panel : panels) ExpectStep(image, panel, 0.5, -1, 1);
  }
}

// '#' is the plotting library's escape character ("#u" raises, "#g" makes a Greek letter);
// a file's name is drawn as it is written. The pages differ in their titles alone, so a
// title of as many characters draws as many glyphs.
TEST_F(VarloPlot, DrawsAFileNameAsItIsWritten) {
  const auto glyphs = [&](const std::string& name) {
    const std::string path = dir_.Write(name, StepRecording());
    const std::string svg = dir_.File(name + ".svg");
    const ProgramRun run = RunVarlo({"plot", path, "-o", svg});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const std::string text = ReadWholeFile(svg);
    std::size_t count = 0;
    for (std::size_t at = 0; (at = text.find("href=\"#glyph", at)) != std::string::npos; ++at) {
      ++count;
    }
    return count;
  };
  const std::size_t plain = glyphs("hHg.dat");
  EXPECT_GT(plain, 7u);
  EXPECT_EQ(glyphs("h#g.dat"), plain);
  EXPECT_EQ(glyphs("#u#d.dat"), glyphs("HuHd.dat"));
  EXPECT_EQ(glyphs("a##b.dat"), glyphs("aHHb.dat"));
  // A byte that is no UTF-8 is drawn as the escape every output writes: \xFF, four glyphs.
  EXPECT_EQ(glyphs("h\xffg.dat"), glyphs("hHHHHg.dat"));
}

// An existing picture is kept unless --force is given, as every stored file is; the refusal
// names it, and nothing else is left.
TEST_F(VarloPlot, ReplacesAPictureOnlyWithForce) {
  const std::string picture = dir_.File("old.png");
  const std::vector<std::vector<std::string>> commands = {{"plot", path_, "-o", picture},
                                                          {"scan", path_, "--plot", picture}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    dir_.Write("old.png", std::vector<std::uint8_t>{'o', 'l', 'd'});
    const ProgramRun kept = RunVarlo(command);
    EXPECT_EQ(kept.exit_code, 1);
    EXPECT_EQ(kept.err, "varlo: " + picture + ": it exists already (--force replaces it)\n");
    EXPECT_EQ(ReadWholeFile(picture), "old");
    std::vector<std::string> forced = command;
    forced.push_back("--force");
    const ProgramRun replaced = RunVarlo(forced);
    EXPECT_EQ(replaced.exit_code, 0) << replaced.err;
    EXPECT_EQ(ReadWholeFile(picture).substr(0, 4), "\x89PNG");
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, 2);  // the recording and the picture
  }
}

// Interrupted, plot and scan --plot leave no temporary and end as the signal does (the
// shell's status 130). The input is a FIFO that is held open but never written: the run
// waits in the read of its header, its picture's temporary made already, so the signal
// finds it there every time.
TEST(VarloPictures, AnInterruptedRunLeavesNoTemporary) {
  const std::vector<std::vector<std::string>> commands = {{"plot", "{fifo}", "-o", "{out}"},
                                                          {"scan", "{fifo}", "--plot", "{out}"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    TempDir dir;
    const std::string fifo = dir.File("slow.dat");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::vector<std::string> arguments;
    for (const std::string& a : command) {
      arguments.push_back(a == "{fifo}" ? fifo : a == "{out}" ? dir.File("out.png") : a);
    }
    RunningVarlo run(arguments);
    // The temporary is made before any input is read, so it is there while nothing is in it.
    EXPECT_TRUE(WaitForTemporary(dir.path(), "out.png.", /*with_bytes=*/false));
    run.Signal(SIGINT);
    const int status = run.Wait();
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"slow.dat"});
  }
}

// One signal split over three consecutive files draws the picture of the same signal in one
// file, its spectrogram included: the analysis runs across the files' boundaries and up to
// the window's edges, with no column left without power, and a colour bar beside it shows
// the scale from dark at its foot to light at its head.
TEST(VarloSpectrogram, RunsAcrossConsecutiveFilesWithAColourBar) {
  TempDir dir;
  const std::string whole = dir.Write("whole.dat", SweepFile(0, 0, 12000));
  const std::vector<std::string> parts = {dir.Write("a.dat", SweepFile(0, 0, 4000)),
                                          dir.Write("b.dat", SweepFile(4, 4000, 4000)),
                                          dir.Write("c.dat", SweepFile(8, 8000, 4000))};
  for (const std::vector<std::string>& window :
       {std::vector<std::string>{}, std::vector<std::string>{"--from", "1.5", "--to", "10.25"}}) {
    SCOPED_TRACE(::testing::PrintToString(window));
    const auto draw = [&](std::vector<std::string> inputs, const std::string& name) {
      std::vector<std::string> arguments = {"plot"};
      arguments.insert(arguments.end(), inputs.begin(), inputs.end());
      arguments.insert(arguments.end(), {"-o", dir.File(name), "--spectrogram", "--force",
                                         "--width", "800", "--height", "500"});
      arguments.insert(arguments.end(), window.begin(), window.end());
      const ProgramRun run = RunVarlo(arguments);
      EXPECT_EQ(run.exit_code, 0) << run.err;
      return ReadPng(dir.File(name));
    };
    const Image one = draw({whole}, "one.png");
    const Image three = draw(parts, "three.png");
    ASSERT_EQ(one.width, three.width);
    ASSERT_EQ(one.height, three.height);
    const std::vector<Box> panels = FindPanels(one);
    ASSERT_FALSE(panels.empty());
    const Box trace = panels.front();
    // Everything below the title is the same.
    int differing = 0;
    for (int y = static_cast<int>(trace.top) - 2; y < one.height; ++y) {
      for (int x = 0; x < one.width; ++x) {
        const Rgb a = one.At(x, y), b = three.At(x, y);
        differing += (a.r != b.r || a.g != b.g || a.b != b.b) ? 1 : 0;
      }
    }
    EXPECT_EQ(differing, 0);
    // Below the trace, a row through the spectrogram: one run of its colours from the
    // panel's left edge to its right, then the colour bar's.
    int checked = 0;
    for (int y = static_cast<int>(trace.bottom) + 20; y < one.height; ++y) {
      const std::vector<std::pair<int, int>> runs = ColouredRuns(three, y);
      if (runs.empty() ||
          runs.front().second - runs.front().first < (trace.right - trace.left) / 2) {
        continue;
      }
      ++checked;
      ASSERT_EQ(runs.size(), 2u) << "row " << y;
      EXPECT_LE(runs[0].first, trace.left + 1) << "row " << y;
      EXPECT_GE(runs[0].second, trace.right - 1) << "row " << y;
      EXPECT_GT(runs[1].first, runs[0].second) << "row " << y;
    }
    EXPECT_GT(checked, 50);
  }
  // The colour bar: a column of the scale, its brightness falling from its head to its foot.
  const Image image = ReadPng(dir.File("three.png"));
  int bar_x = -1, row = -1;
  for (int y = 0; y < image.height && bar_x < 0; ++y) {
    const std::vector<std::pair<int, int>> runs = ColouredRuns(image, y);
    if (runs.size() == 2 && runs[0].second - runs[0].first > image.width / 2) {
      bar_x = (runs[1].first + runs[1].second) / 2, row = y;
    }
  }
  ASSERT_GE(bar_x, 0);
  int top = row, bottom = row;
  while (top > 0 && ScaleColoured(image.At(bar_x, top - 1))) --top;
  while (bottom < image.height && ScaleColoured(image.At(bar_x, bottom))) ++bottom;
  ASSERT_GT(bottom - top, 50);
  const auto brightness = [&](int y) {
    const Rgb p = image.At(bar_x, y);
    return p.r + p.g + p.b;
  };
  for (int y = top + 1; y < bottom; ++y) EXPECT_LE(brightness(y), brightness(y - 1)) << y;
  EXPECT_GT(brightness(top) - brightness(bottom - 1), 400);
}

// On the coverage timeline an overlap spans its row as a gap does, and a refused file whose
// header names its time is drawn there in its own grey.
TEST(VarloTimeline, MarksOverlapsAsGapsAreAndDrawsRefusedFiles) {
  TempDir dir;
  std::vector<std::string> files = {dir.Write("a.dat", SweepFile(0, 0, 10000)),
                                    dir.Write("b.dat", SweepFile(15, 0, 10000)),
                                    dir.Write("c.dat", SweepFile(20, 0, 10000))};
  age::HeaderSpec bad;
  bad.interval_code = 9;  // outside the table: refused, its start known
  bad.second = 40;
  files.push_back(dir.Write("bad.dat", AgeImage(bad, PatternWords(1, 100))));
  std::vector<std::string> arguments = {"scan"};
  arguments.insert(arguments.end(), files.begin(), files.end());
  arguments.insert(arguments.end(), {"--plot", dir.File("t.png")});
  const ProgramRun run = RunVarlo(arguments);
  EXPECT_EQ(run.exit_code, 1) << run.err;  // a refused file
  const Image image = ReadPng(dir.File("t.png"));
  ASSERT_GT(image.width, 0);
  // The rows each colour covers, and the widest block of it.
  const auto rows_of = [&](Rgb colour) {
    int first = image.height, last = -1, widest = 0;
    for (int y = 0; y < image.height; ++y) {
      int length = 0;
      for (int x = 0; x < image.width; ++x) {
        const Rgb p = image.At(x, y);
        length = (p.r == colour.r && p.g == colour.g && p.b == colour.b) ? length + 1 : 0;
        widest = std::max(widest, length);
        if (length >= 2) first = std::min(first, y), last = std::max(last, y);
      }
    }
    return std::make_tuple(first, last, widest);
  };
  const auto [gap_top, gap_bottom, gap_width] = rows_of({215, 25, 28});
  const auto [overlap_top, overlap_bottom, overlap_width] = rows_of({150, 40, 190});
  const auto [refused_top, refused_bottom, refused_width] = rows_of({150, 150, 150});
  EXPECT_GT(gap_bottom - gap_top, 20);
  EXPECT_EQ(overlap_top, gap_top);
  EXPECT_EQ(overlap_bottom, gap_bottom);
  EXPECT_GT(overlap_width, 20);  // five seconds of forty on a page 1200 pixels wide
  EXPECT_GE(refused_width, 6);
  EXPECT_GT(refused_bottom - refused_top, 10);
}

// The spectrogram's scale is stated: by default it spans the 80 dB below the loudest cell,
// so a signal and the same signal 40 dB quieter draw alike; with --db-range both are drawn
// on the same scale, and the quieter one is darker.
TEST(VarloSpectrogram, DrawsOnAScaleThatCanBeFixed) {
  TempDir dir;
  const auto sweep = [&](const std::string& name, float gain) {
    age::HeaderSpec spec;
    spec.interval_code = 1;
    spec.channel_count = 1;
    spec.sample_format = age::kFloatSampleFormat;
    std::vector<std::uint32_t> words;
    for (int f = 0; f < 8000; ++f) {
      const double t = f / 1000.0;
      words.push_back(std::bit_cast<std::uint32_t>(
          gain * static_cast<float>(std::sin(2 * std::numbers::pi * (50 + 20 * t) * t))));
    }
    return dir.Write(name, AgeImage(spec, words));
  };
  const std::string loud = sweep("loud.dat", 1.0f), quiet = sweep("quiet.dat", 0.01f);
  // The spectrogram's pixels: those of the scale's colours under the trace.
  const auto spectrogram = [&](const std::string& path, const std::vector<std::string>& scale) {
    std::vector<std::string> arguments = {
        "plot",          path,      "-o",  dir.File("s.png"), "--force",
        "--spectrogram", "--width", "600", "--height",        "400"};
    arguments.insert(arguments.end(), scale.begin(), scale.end());
    const ProgramRun run = RunVarlo(arguments);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const Image image = ReadPng(dir.File("s.png"));
    const Box trace = FindPanels(image).at(0);
    std::vector<int> brightness;
    for (int y = static_cast<int>(trace.bottom) + 20; y < image.height; ++y) {
      const std::vector<std::pair<int, int>> runs = ColouredRuns(image, y);
      if (runs.size() != 2) continue;
      for (int x = runs[0].first; x < runs[0].second; ++x) {
        const Rgb p = image.At(x, y);
        brightness.push_back(p.r + p.g + p.b);
      }
    }
    return brightness;
  };
  const std::vector<int> loud_default = spectrogram(loud, {});
  const std::vector<int> quiet_default = spectrogram(quiet, {});
  ASSERT_GT(loud_default.size(), 10000u);
  ASSERT_EQ(loud_default.size(), quiet_default.size());
  // Alike but for the rounding of a float's samples at a cell's edge between two steps.
  std::size_t same = 0;
  for (std::size_t i = 0; i < loud_default.size(); ++i) {
    same += loud_default[i] == quiet_default[i] ? 1u : 0u;
  }
  EXPECT_GT(same, loud_default.size() * 99 / 100);
  const auto mean = [](const std::vector<int>& v) {
    double sum = 0;
    for (const int b : v) sum += b;
    return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
  };
  const std::vector<int> loud_fixed = spectrogram(loud, {"--db-range=-130:-10"});
  const std::vector<int> quiet_fixed = spectrogram(quiet, {"--db-range=-130:-10"});
  ASSERT_EQ(loud_fixed.size(), quiet_fixed.size());
  EXPECT_LT(mean(quiet_fixed), mean(loud_fixed) - 60);
}

}  // namespace
}  // namespace varlo::testing
