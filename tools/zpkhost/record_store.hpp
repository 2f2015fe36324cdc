// The import command's host: each record the plug-in creates becomes DIR/<name>.rec, the
// 2048-byte RecordHeader followed by the float32 frames exactly as they arrive. Frames
// are written out in every WriteSamples call, so memory stays bounded whatever the size
// of the files. A record is written to a temporary of its own and moved to its name when
// it is complete (common/safe_output.hpp), so a failed or short record leaves no file, and
// an existing file is replaced only with --force. With discard set, nothing is written:
// the frames are received and dropped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/record_naming.hpp"
#include "common/safe_output.hpp"
#include "host_services.hpp"
#include "record_fields.hpp"

namespace zpkhost {

struct StoredRecord {
  std::string name;
  std::string path;     // empty when discarding
  bool stored = false;  // the complete record is in the file at path
  RecordFields fields;
  std::int64_t frames_received = 0;
  std::int32_t write_calls = 0;
  std::string problem;  // why the host refused the record or its samples; empty when none
  std::int32_t reported_index = 0;  // the progress index the plug-in reported it under
  std::string reported_text;
};

class RecordStore final : public ServiceHost {
 public:
  RecordStore(std::string out_directory, bool discard, const varlo::output::Options& options);
  ~RecordStore() override;

  void BeginBatch(int table) override;
  std::int32_t CreateRecord(int table, std::uint8_t* header, char* name) override;
  std::int32_t WriteSamples(int table, const float* block, std::int32_t channels,
                            std::int32_t frames) override;
  void EndBatch(int table) override;
  std::int32_t BatchResult(int table) override;
  void UnexpectedCall(int table, std::int32_t slot) override;

  // Closes a record the plug-in left open when the batch ended without EndBatch.
  void Finish() { CloseRecord(); }

  // The plug-in's progress report for entry index: the record created since the last
  // report, if any, belongs to that entry. Answers the record, or null.
  const StoredRecord* Reported(std::int32_t index, const char* text);

  const std::vector<StoredRecord>& records() const { return records_; }
  // Slot number to the number of calls the plug-in made to it.
  const std::map<std::int32_t, std::int32_t>& unexpected_calls() const { return unexpected_; }
  // Protocol faults seen: samples before any record, a channel count that differs from
  // the header's, a second BeginBatch, ...
  const std::vector<std::string>& protocol_faults() const { return faults_; }

 private:
  void CloseRecord();

  std::string out_directory_;
  bool discard_;
  varlo::output::Options options_;
  varlo::output::SafeFile file_;
  bool dropping_ = false;  // the current record's name exists: its samples are dropped
  std::vector<StoredRecord> records_;
  varlo::naming::RecordNamer namer_;
  bool record_open_ = false;  // a record was created since the last progress report
  bool batch_running_ = false;
  std::map<std::int32_t, std::int32_t> unexpected_;
  std::vector<std::string> faults_;
};

}  // namespace zpkhost
