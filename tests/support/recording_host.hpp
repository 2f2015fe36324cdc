// A fake host that records every service call and answers as told.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "batch/batch.hpp"
#include "record/record_header.hpp"

namespace varlo::testing {

struct RecordedRecord {
  record::HeaderBytes header{};
  std::vector<float> samples;              // every frame received, in order
  std::vector<std::int32_t> frame_counts;  // per WriteSamples call
  std::int32_t channels = 0;
};

class RecordingHost : public plugin::BatchHost {
 public:
  // What the host answers and writes.
  std::string record_name = "record";  // written into the name buffer; empty writes nothing
  std::int32_t create_answer = 0;
  std::vector<std::int32_t> write_answers;  // by call number within a file; default 0
  std::int32_t batch_result = 7;
  std::function<void(std::int32_t call)> on_write;  // runs before each WriteSamples answers

  // What happened.
  std::vector<std::string> calls;  // "BeginBatch", "CreateRecord", "WriteSamples 2000", ...
  std::vector<RecordedRecord> records;
  std::vector<convert::FileResult> results;
  std::vector<std::int32_t> done_indices;  // FileDone's index, per converted entry
  std::vector<std::string> done_paths;     // FileDone's path, per converted entry

  void BeginBatch() override { calls.push_back("BeginBatch"); }
  void EndBatch() override { calls.push_back("EndBatch"); }
  std::int32_t BatchResult() override {
    calls.push_back("BatchResult");
    return batch_result;
  }
  std::int32_t CreateRecord(std::uint8_t* header, char* name) override;
  std::int32_t WriteSamples(float* block, std::int32_t channels, std::int32_t frames) override;
  void FileDone(std::int32_t index, const std::string& path,
                const convert::FileResult& result) override;

 private:
  std::int32_t write_calls_in_file_ = 0;
};

}  // namespace varlo::testing
