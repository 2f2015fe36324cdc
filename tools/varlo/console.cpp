#include "console.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace varlo::cli {
namespace {

constexpr int kBarWidth = 30;

std::string Mebibytes(std::int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

}  // namespace

Console::Console() : terminal_(isatty(STDERR_FILENO) == 1) {}

Console::~Console() {
  StopProgress();
}

void Console::Error(const std::string& text) {
  std::lock_guard lock(mutex_);
  Clear();
  std::fprintf(stderr, "varlo: %s\n", text.c_str());
  if (running_) Draw();
  std::fflush(stderr);
}

void Console::StartProgress(std::int64_t total_files, std::int64_t total_bytes) {
  if (!terminal_) return;
  std::lock_guard lock(mutex_);
  if (running_) return;
  total_files_ = total_files;
  total_bytes_ = total_bytes;
  files_done_ = 0;
  bytes_done_ = 0;
  running_ = true;
  painter_ = std::thread([this] {
    std::unique_lock painter_lock(mutex_);
    while (running_) {
      Draw();
      wake_.wait_for(painter_lock, std::chrono::milliseconds(100));
    }
  });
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
  Draw();
  std::fputc('\n', stderr);
  drawn_ = false;
}

void Console::Draw() {
  const std::int64_t bytes = std::min(bytes_done_.load(), total_bytes_);
  const double share = total_bytes_ > 0
                           ? static_cast<double>(bytes) / static_cast<double>(total_bytes_)
                           : static_cast<double>(files_done_) /
                                 static_cast<double>(std::max<std::int64_t>(total_files_, 1));
  const int filled = std::clamp(static_cast<int>(share * kBarWidth), 0, kBarWidth);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kBarWidth - filled), '.');
  std::fprintf(stderr, "\r[%s] %lld/%lld files  %s/%s MiB", bar.c_str(),
               static_cast<long long>(files_done_.load()), static_cast<long long>(total_files_),
               Mebibytes(bytes).c_str(), Mebibytes(total_bytes_).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void Console::Clear() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  drawn_ = false;
}

}  // namespace varlo::cli
