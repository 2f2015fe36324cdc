/*
 * Receives the plug-in's batch calls and streams each record straight to disk, so that a record
 * gets its final name only once its frames have arrived. CreateRecord opens the file and writes
 * the header, WriteSamples appends to it, and CloseRecord commits or abandons it. The last element
 * of records_ is the current record throughout. Two states are separate: file_ may still be open
 * after a progress report has cleared record_open_. Calls in the wrong order are noted in faults_.
 */
#include "record_store.hpp"

#include <windows.h>

#include <algorithm>

#include "convert/sample_scale.hpp"
#include "record/record_header.hpp"

namespace zpkhost {
namespace {

constexpr std::size_t kNameBufferSize = 512;
// The plug-in keeps at most this much of the name it is given.
constexpr std::size_t kKeptNameSize = 128;

}  // namespace

RecordStore::RecordStore(std::string out_directory, bool discard,
                         const varlo::output::Options& options)
    : out_directory_(std::move(out_directory)), discard_(discard), options_(options) {}

RecordStore::~RecordStore() {
  CloseRecord();
}

void RecordStore::BeginBatch(int) {
  if (batch_running_) faults_.push_back("BeginBatch called twice without EndBatch");
  batch_running_ = true;
}

void RecordStore::EndBatch(int) {
  if (!batch_running_) faults_.push_back("EndBatch called without BeginBatch");
  batch_running_ = false;
  CloseRecord();
}

std::int32_t RecordStore::BatchResult(int) {
  // Refused and incomplete records count too, and the list is not cleared between batches.
  return static_cast<std::int32_t>(records_.size());
}

void RecordStore::UnexpectedCall(int, std::int32_t slot) {
  ++unexpected_[slot];
}

void RecordStore::CloseRecord() {
  // There is nothing to settle when discarding. Past this point records_ has an element, because
  // CreateRecord pushes one after opening the file.
  if (!file_.open()) return;
  StoredRecord& record = records_.back();
  // Only a complete record takes its name; anything less leaves no file behind.
  const bool complete =
      record.problem.empty() && record.frames_received == record.fields.sample_count;
  if (!complete) {
    file_.Abandon();
    return;
  }
  if (!file_.Commit()) {
    record.problem = "cannot write " + record.path + ": " + file_.error();
    return;
  }
  record.stored = true;
}

std::int32_t RecordStore::CreateRecord(int, std::uint8_t* header, char* name) {
  // The previous record must be settled before the new one is pushed, since CloseRecord judges the
  // last element of records_ and file_ is shared by all records.
  CloseRecord();
  if (!batch_running_) faults_.push_back("CreateRecord called outside a batch");
  if (record_open_)
    faults_.push_back("CreateRecord called twice without a progress report between");
  record_open_ = true;

  StoredRecord record;
  record.fields = ReadRecordFields(header);
  // Identifier (16) and time (16) with a suffix stay far below what the plug-in keeps.
  record.name =
      namer_.Assign(varlo::naming::RecordBaseName(std::span(header, varlo::record::kHeaderSize)));
  record.name.resize(std::min(record.name.size(), kKeptNameSize));
  // The plug-in handed over 512 blanks; the name goes in without a terminator.
  std::copy_n(record.name.begin(), std::min(record.name.size(), kNameBufferSize), name);

  std::int32_t answer = 0;
  if (!discard_) {
    const bool separated =
        !out_directory_.empty() && (out_directory_.back() == '\\' || out_directory_.back() == '/');
    record.path =
        out_directory_ + (separated ? "" : "\\") + record.name + varlo::naming::kRecordExtension;
    dropping_ = false;
    if (!file_.Create(record.path, options_) || !file_.Write(header, varlo::record::kHeaderSize)) {
      record.problem = "cannot write " + record.path + ": " + file_.error();
      // A refusal would end the plug-in's batch; a name taken concerns this record alone,
      // so its samples are taken and dropped and the batch goes on with the next file.
      dropping_ = file_.refused_existing();
      file_.Abandon();
      answer = dropping_ ? 0 : 1;
    }
  }
  records_.push_back(std::move(record));
  return answer;
}

std::int32_t RecordStore::WriteSamples(int, const float* block, std::int32_t channels,
                                       std::int32_t frames) {
  // After a progress report record_open_ is false, so late samples are refused even if the file is
  // still open.
  if (records_.empty() || !record_open_) {
    faults_.push_back("WriteSamples called without a record");
    return 1;
  }
  StoredRecord& record = records_.back();
  ++record.write_calls;
  if (channels != record.fields.channels) {
    faults_.push_back(record.name + ": WriteSamples with " + std::to_string(channels) +
                      " channels, the header has " + std::to_string(record.fields.channels));
    return 1;
  }
  // Zero frames pass. A negative count must not, as its conversion to size_t below would give a
  // huge length.
  if (frames < 0 || frames > static_cast<std::int32_t>(varlo::convert::kMaxPieceFrames) ||
      channels < 1) {
    faults_.push_back(record.name + ": WriteSamples with " + std::to_string(frames) +
                      " frames of " + std::to_string(channels) + " channels");
    return 1;
  }
  record.frames_received += frames;
  // No open file means one of three cases: discarding and dropping answer 0 so that the batch goes
  // on, an earlier write failure answers 1.
  if (!file_.open()) return record.problem.empty() || dropping_ ? 0 : 1;
  const std::size_t values = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
  if (!file_.Write(block, values * sizeof(float))) {
    if (record.problem.empty())
      record.problem = "cannot write " + record.path + ": " + file_.error();
    file_.Abandon();
    return 1;
  }
  return 0;
}

// Only the first report after a CreateRecord gets the record; later ones get null until another is
// created. The pointer can go stale at the next CreateRecord, whose push_back may move the
// elements.
const StoredRecord* RecordStore::Reported(std::int32_t index, const char* text) {
  if (!record_open_) return nullptr;
  record_open_ = false;
  StoredRecord& record = records_.back();
  record.reported_index = index;
  record.reported_text = text != nullptr ? text : "";
  return &record;
}

}  // namespace zpkhost
