// What a long job (a conversion, a synthesized file) tells whoever runs it: each failure and
// each change to the data as it happens, and how far it has come. The command line shows them on
// its console; the Python module takes each file's outcome from the results instead and hears
// nothing. Called from every worker at once.
#pragma once

#include <cstdint>
#include <string>

namespace varlo::lib {

class Reports {
 public:
  virtual ~Reports() = default;

  // One failure, in a line of its own: "<input>: why".
  virtual void Error(const std::string& text) = 0;
  // Data stored otherwise than the input holds it, in a line of its own: "<input>: what".
  virtual void Warning(const std::string& text) = 0;

  // A batch of total_files inputs, total_bytes in all, begins; StopProgress ends it.
  virtual void StartProgress(std::int64_t /*total_files*/, std::int64_t /*total_bytes*/) {}
  // One file of total_bytes is about to be written.
  virtual void StartWriting(const std::string& /*path*/, std::int64_t /*total_bytes*/) {}
  // The input a worker starts on.
  virtual void StartFile(const std::string& /*path*/) {}
  // Bytes of the inputs (or of the one file written) dealt with since the last call.
  virtual void AddBytes(std::int64_t /*bytes*/) {}
  // A file is done: stored, or failed.
  virtual void AddFile(bool /*ok*/) {}
  // A file is done without a conversion (--skip-existing): its output is up to date, or
  // stale and left alone.
  virtual void AddSkipped(bool /*stale*/) {}
  virtual void StopProgress() {}
};

// Hears nothing, for a caller that takes every outcome from the results.
class SilentReports final : public Reports {
 public:
  void Error(const std::string&) override {}
  void Warning(const std::string&) override {}
};

}  // namespace varlo::lib
