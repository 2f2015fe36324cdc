// The tool's stderr: one line per message, and on a terminal a progress bar that messages
// print above: for batches (files and bytes, the rate, the time left and the file at work),
// or for one file being written (its bytes, the rate and the time left). The bar never
// takes more than the terminal's width, so a redraw never wraps. Nothing of the bar appears
// when stderr is not a terminal. Safe to use from every worker at once.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "lib/reports.hpp"

namespace varlo::cli {

class Console final : public lib::Reports {
 public:
  Console();
  ~Console() override;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // "varlo: <text>" on a line of its own.
  void Error(const std::string& text) override;
  // The same, for a change to the data.
  void Warning(const std::string& text) override;

  // Shows the bar until StopProgress, redrawn a few times a second; on a terminal only.
  void StartProgress(std::int64_t total_files, std::int64_t total_bytes) override;
  // The bar for one file of total_bytes being written: AddBytes as they go out, AddFile
  // when it is done, so that the summary says whether it was written.
  void StartWriting(const std::string& path, std::int64_t total_bytes) override;
  void AddBytes(std::int64_t bytes) override { bytes_done_ += bytes; }
  // A file is done: stored, or failed.
  void AddFile(bool ok) override {
    files_done_ += 1;
    if (!ok) files_failed_ += 1;
  }
  void AddSkipped(bool stale) override {
    files_done_ += 1;
    (stale ? files_stale_ : files_skipped_) += 1;
  }
  // The file a worker starts on, shown until the next one starts.
  void StartFile(const std::string& path) override;
  void StopProgress() override;

 private:
  void Say(const std::string& text);
  void Draw(bool final);  // with mutex_ held
  void Clear();           // with mutex_ held
  std::string Line(bool final) const;

  const bool terminal_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread painter_;
  bool running_ = false;
  bool drawn_ = false;
  bool writing_one_ = false;
  std::int64_t total_files_ = 0;
  std::int64_t total_bytes_ = 0;
  std::atomic<std::int64_t> files_done_{0};
  std::atomic<std::int64_t> files_failed_{0};
  std::atomic<std::int64_t> files_skipped_{0};
  std::atomic<std::int64_t> files_stale_{0};
  std::atomic<std::int64_t> bytes_done_{0};
  std::chrono::steady_clock::time_point started_;
  std::string current_;
};

}  // namespace varlo::cli
