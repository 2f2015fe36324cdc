#include "output_host.hpp"

#include <algorithm>
#include <cstring>
#include <span>

#include "convert/record_sink.hpp"
#include "record/record_header.hpp"

namespace varlo::cli {

void OutputHost::Begin(const ConvertJob& job) {
  job_ = &job;
  writer_.reset();
  final_path_.clear();
  write_error_.clear();
  bytes_counted_ = 0;
  outcome_ = {};
}

JobOutcome OutputHost::TakeOutcome() {
  if (!outcome_.done) {
    Discard();
    outcome_ = {true, false, {}, "the batch did not convert the file"};
    console_.AddFile(false);
  }
  return outcome_;
}

std::int32_t OutputHost::CreateRecord(std::uint8_t* header, char* name) {
  const std::span<const std::uint8_t> bytes(header, record::kHeaderSize);
  const std::string base = naming::RecordBaseName(bytes);
  // The file may have changed since the names were given out; it then takes the next
  // free name instead.
  const std::string record_name =
      !job_->base_name.empty() && job_->base_name == base ? job_->record_name : namer_.Assign(base);
  final_path_ = settings_.directory + record_name + OutputExtension(settings_.format);
  writer_ = MakeRecordWriter(settings_.format, settings_.wav_data_limit, settings_.options);
  if (!writer_->Open(final_path_, bytes)) {
    write_error_ = "cannot write " + final_path_ + ": " + writer_->error();
    Discard();
    return 1;
  }
  std::memcpy(name, record_name.data(), std::min(record_name.size(), convert::kNameBufferSize));
  return 0;
}

std::int32_t OutputHost::WriteSamples(float* block, std::int32_t channels, std::int32_t frames) {
  const std::int64_t bytes = std::int64_t{channels} * frames * 4;
  bytes_counted_ += bytes;
  console_.AddBytes(bytes);
  if (!writer_ || !write_error_.empty()) return 1;
  if (!writer_->Write(block, channels, frames)) {
    write_error_ = "cannot write " + final_path_ + ": " + writer_->error();
    return 1;
  }
  return 0;
}

void OutputHost::FileDone(std::int32_t /*index*/, const std::string& /*path*/,
                          const convert::FileResult& result) {
  console_.AddBytes(std::max<std::int64_t>(0, job_->size - bytes_counted_));
  const bool converted = result.outcome == convert::FileOutcome::kConverted;
  // Only a complete record is finished, that is moved to its name; anything less goes.
  if (writer_ && converted && write_error_.empty() && !writer_->Finish()) {
    write_error_ = "cannot write " + final_path_ + ": " + writer_->error();
  }
  outcome_.done = true;
  outcome_.outcome = result.outcome;
  outcome_.ok = converted && write_error_.empty();
  console_.AddFile(outcome_.ok);
  if (outcome_.ok) {
    outcome_.output = final_path_;
    writer_.reset();
    return;
  }
  Discard();
  outcome_.error = write_error_.empty() ? result.Describe() : write_error_;
  console_.Error(job_->path + ": " + outcome_.error);
}

void OutputHost::Discard() {
  // The writer's temporary goes with it; whatever else stands in the directory is not ours.
  writer_.reset();
}

}  // namespace varlo::cli
