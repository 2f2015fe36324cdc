#include "output_host.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>

#include "convert/record_sink.hpp"
#include "record/record_header.hpp"

namespace varlo::cli {

void OutputHost::Begin(const ConvertJob& job) {
  job_ = &job;
  writer_.reset();
  final_path_.clear();
  part_path_.clear();
  write_error_.clear();
  bytes_counted_ = 0;
  outcome_ = {};
}

JobOutcome OutputHost::TakeOutcome() {
  if (!outcome_.done) {
    Discard();
    outcome_ = {true, false, {}, "the batch did not convert the file"};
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
  part_path_ = final_path_ + ".part";
  writer_ = MakeRecordWriter(settings_.format, settings_.wav_data_limit);
  if (!writer_->Open(part_path_, bytes)) {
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
  console_.AddFile();
  if (writer_ && !writer_->Finish() && write_error_.empty()) {
    write_error_ = "cannot write " + final_path_ + ": " + writer_->error();
  }
  outcome_.done = true;
  outcome_.ok = result.outcome == convert::FileOutcome::kConverted && write_error_.empty();
  if (outcome_.ok && std::rename(part_path_.c_str(), final_path_.c_str()) != 0) {
    write_error_ = "cannot write " + final_path_ + ": " + std::strerror(errno);
    outcome_.ok = false;
  }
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
  writer_.reset();
  // Only a file the writer made goes; whatever else stands under that name is not ours.
  std::error_code error;
  if (!part_path_.empty() && std::filesystem::is_regular_file(part_path_, error)) {
    std::filesystem::remove(part_path_, error);
  }
}

}  // namespace varlo::cli
