// The tool's host for the plug-in's batch: every record the conversion creates becomes a
// file in the output directory, written as a temporary of its own and moved to its name
// once the whole record arrived, so a failed file leaves nothing behind.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "batch/batch.hpp"
#include "common/record_naming.hpp"
#include "console.hpp"
#include "record_writers.hpp"

namespace varlo::cli {

// One input file as a batch of its own: the directory (ending in '/') and the name.
struct ConvertJob {
  std::string path;
  std::string directory;
  std::string name;
  std::int64_t size = 0;
  std::string problem;  // why the file is not converted, found before the batch; empty if none
  convert::FileOutcome inspected = convert::FileOutcome::kOpened;  // the reader's verdict
  // The record's name, given out in input order before any conversion starts so that
  // parallel runs name records exactly as a run with one job does. Empty when the header
  // could not be read beforehand.
  std::string base_name;
  std::string record_name;
};

struct JobOutcome {
  bool done = false;
  bool ok = false;
  std::string output;  // the stored file, when ok
  std::string error;   // why not, when !ok
  // The batch's outcome for the file; kOpened when it never reached the batch.
  convert::FileOutcome outcome = convert::FileOutcome::kOpened;
};

// The run's names, shared by the workers.
class SharedNamer {
 public:
  std::string Assign(const std::string& base) {
    std::lock_guard lock(mutex_);
    return namer_.Assign(base);
  }

 private:
  std::mutex mutex_;
  naming::RecordNamer namer_;
};

struct OutputSettings {
  std::string directory;  // ending in '/'
  OutputFormat format = OutputFormat::kRec;
  std::uint64_t wav_data_limit = kWavDataLimit;
  output::Options options;
};

class OutputHost final : public plugin::BatchHost {
 public:
  OutputHost(const OutputSettings& settings, SharedNamer& namer, Console& console)
      : settings_(settings), namer_(namer), console_(console) {}

  // Before each file's batch.
  void Begin(const ConvertJob& job);
  // After it; a file the batch never reported counts as failed.
  JobOutcome TakeOutcome();

  void BeginBatch() override {}
  void EndBatch() override {}
  std::int32_t BatchResult() override { return 0; }
  std::int32_t CreateRecord(std::uint8_t* header, char* name) override;
  std::int32_t WriteSamples(float* block, std::int32_t channels, std::int32_t frames) override;
  void FileDone(std::int32_t index, const std::string& path,
                const convert::FileResult& result) override;

 private:
  void Discard();

  const OutputSettings& settings_;
  SharedNamer& namer_;
  Console& console_;
  const ConvertJob* job_ = nullptr;
  std::unique_ptr<RecordWriter> writer_;
  std::string final_path_;
  std::string write_error_;
  std::int64_t bytes_counted_ = 0;
  JobOutcome outcome_;
};

}  // namespace varlo::cli
