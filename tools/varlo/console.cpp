#include "console.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "common/text_format.hpp"

namespace varlo::cli {
namespace {

constexpr int kBarWidth = 30;
constexpr int kShortestBar = 10;
// Columns the bar gives up so that the file at work shows on an 80-column terminal.
constexpr int kFileRoom = 20;
constexpr int kShortestFile = 8;
constexpr int kDefaultColumns = 80;

std::string Mebibytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

std::string Clock(double seconds) {
  const auto whole = static_cast<long long>(std::max(0.0, seconds) + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

// The file's name, one column per byte: anything but printable ASCII shows as '?', so the
// line's width is its length. A name too long keeps its end.
std::string ShownFile(const std::string& path, std::size_t room) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  for (char& c : name) {
    if (c < 0x20 || c > 0x7E) c = '?';
  }
  if (name.size() <= room) return name;
  return "..." + name.substr(name.size() - (room - 3));
}

}  // namespace

Console::Console() : terminal_(isatty(STDERR_FILENO) == 1) {}

Console::~Console() {
  StopProgress();
}

void Console::Error(const std::string& text) {
  Say(text);
}

void Console::Warning(const std::string& text) {
  Say(text);
}

void Console::Say(const std::string& text) {
  std::lock_guard lock(mutex_);
  Clear();
  // A name in the message keeps to its line, as in every other output.
  std::fprintf(stderr, "varlo: %s\n", text::EscapedName(text).c_str());
  if (running_) Draw(false);
  std::fflush(stderr);
}

void Console::StartProgress(std::int64_t total_files, std::int64_t total_bytes) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  if (running_) return;
  total_files_ = total_files;
  total_bytes_ = total_bytes;
  files_done_ = 0;
  files_failed_ = 0;
  files_skipped_ = 0;
  files_stale_ = 0;
  bytes_done_ = 0;
  started_ = std::chrono::steady_clock::now();
  running_ = true;
  painter_ = std::thread([this] {
    std::unique_lock painter_lock(mutex_);
    while (running_) {
      Draw(false);
      wake_.wait_for(painter_lock, std::chrono::milliseconds(100));
    }
  });
}

void Console::StartWriting(const std::string& path, std::int64_t total_bytes) {
  if (!terminal_) return;
  {
    std::lock_guard lock(mutex_);
    if (running_) return;
    writing_one_ = true;
    current_ = path;
  }
  StartProgress(1, total_bytes);
}

void Console::StartFile(const std::string& path) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  current_ = path;
}

void Console::StopProgress() {
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
  }
  wake_.notify_all();
  painter_.join();
  // The last state stays on screen as the batch's summary.
  std::lock_guard lock(mutex_);
  Clear();
  Draw(true);
  std::fputc('\n', stderr);
  drawn_ = false;
  writing_one_ = false;
}

// "[####......] 3/4 files, 1 failed  12.0/40.0 MiB  5.2 MiB/s  0:08 left  name.dat" (for one
// file being written, "12.0/40.0 MiB" alone, and "written" or "failed" at the end), with
// the parts that do not fit the terminal left out, the file first, then the time left and
// the rate; the last column stays free, so the cursor never moves to a new line.
std::string Console::Line(bool final) const {
  const int width = TerminalColumns() - 1;
  const std::int64_t files = files_done_.load(), failed = files_failed_.load();
  const std::int64_t bytes = std::min(bytes_done_.load(), total_bytes_);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();

  const std::string mebibytes = Mebibytes(bytes) + "/" + Mebibytes(total_bytes_) + " MiB";
  std::string text;
  if (writing_one_) {
    text = mebibytes;
    if (final) text += failed > 0 ? ", failed" : " written";
  } else {
    text = std::to_string(files) + "/" + std::to_string(total_files_) + " files";
    const std::int64_t skipped = files_skipped_.load(), stale = files_stale_.load();
    std::string others;  // what is not plainly converted
    for (const auto& [count, what] : {std::pair{skipped, " skipped"}, std::pair{stale, " stale"},
                                      std::pair{failed, " failed"}}) {
      if (count > 0) others += ", " + std::to_string(count) + what;
    }
    if (final) {
      text += others.empty()
                  ? " converted"
                  : ": " + std::to_string(files - failed - skipped - stale) + " converted" + others;
    } else {
      text += others;
    }
    text += "  " + mebibytes;
  }
  std::vector<std::string> extras;
  if (elapsed >= 0.2 && bytes > 0) {
    const double rate = static_cast<double>(bytes) / elapsed;
    extras.push_back(Mebibytes(static_cast<std::int64_t>(rate)) + " MiB/s");
    extras.push_back(final ? "in " + Clock(elapsed)
                           : Clock(static_cast<double>(total_bytes_ - bytes) / rate) + " left");
  }
  for (const std::string& extra : extras) {
    if (static_cast<int>(text.size() + 2 + extra.size()) + kShortestBar + 3 > width) break;
    text += "  " + extra;
  }

  const int room = width - static_cast<int>(text.size());
  const int bar =
      room >= kShortestBar + 3 ? std::clamp(room - 3 - kFileRoom, kShortestBar, kBarWidth) : 0;
  std::string line;
  if (bar > 0) {
    const double share = total_bytes_ > 0
                             ? static_cast<double>(bytes) / static_cast<double>(total_bytes_)
                             : static_cast<double>(files) /
                                   static_cast<double>(std::max<std::int64_t>(total_files_, 1));
    const int filled = std::clamp(static_cast<int>(share * bar), 0, bar);
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about "[" + string.
    line.append(1, '[');
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(bar - filled), '.');
    line.append("] ");
  }
  line += text;
  const int file_room = width - static_cast<int>(line.size()) - 2;
  if (!final && !current_.empty() && file_room >= kShortestFile) {
    line += "  " + ShownFile(current_, static_cast<std::size_t>(file_room));
  }
  if (static_cast<int>(line.size()) > width)
    line.resize(static_cast<std::size_t>(std::max(width, 0)));
  return line;
}

void Console::Draw(bool final) {
  std::fprintf(stderr, "\r%s", Line(final).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Console::Clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  drawn_ = false;
}

}  // namespace varlo::cli
