/*
 * Stands in for the host during a conversion: it logs each service call in order, files the
 * samples under the newest record and returns the answers a test set beforehand, so that the test
 * can compare everything afterwards.
 */
#include "support/recording_host.hpp"

#include <algorithm>
#include <cstring>

namespace varlo::testing {

std::int32_t RecordingHost::CreateRecord(std::uint8_t* header, char* name) {
  calls.push_back("CreateRecord");
  RecordedRecord record;
  std::memcpy(record.header.data(), header, record.header.size());
  records.push_back(std::move(record));
  // Restarts the index into write_answers, so those answers apply per file and not per batch.
  write_calls_in_file_ = 0;
  // No NUL is added, and bytes past the text keep what the caller put there.
  std::copy_n(record_name.begin(), std::min<std::size_t>(record_name.size(), 512), name);
  return create_answer;
}

std::int32_t RecordingHost::WriteSamples(float* block, std::int32_t channels, std::int32_t frames) {
  calls.push_back("WriteSamples " + std::to_string(frames));
  const std::int32_t call = write_calls_in_file_++;
  if (!records.empty()) {
    RecordedRecord& record = records.back();
    record.channels = channels;
    record.frame_counts.push_back(frames);
    record.samples.insert(record.samples.end(), block,
                          block + static_cast<std::ptrdiff_t>(channels) * frames);
  }
  if (on_write) on_write(call);
  // Calls past the end of write_answers are accepted: {1} refuses the first piece and answers 0
  // from then on.
  return static_cast<std::size_t>(call) < write_answers.size()
             ? write_answers[static_cast<std::size_t>(call)]
             : 0;
}

void RecordingHost::FileDone(std::int32_t index, const std::string& path,
                             const convert::FileResult& result) {
  results.push_back(result);
  done_indices.push_back(index);
  done_paths.push_back(path);
}

}  // namespace varlo::testing
