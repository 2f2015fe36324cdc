#include "convert/age_file_converter.hpp"

#include <algorithm>
#include <cstring>

#include "age/translate.hpp"
#include "bytes/byte_fields.hpp"
#include "convert/input_file.hpp"

namespace varlo::convert {
namespace {

OutputName BlankName() {
  OutputName name;
  name.fill(kBlank);
  return name;
}

// The host's name without trailing blanks, cut or blank-padded to 128 characters.
OutputName NameFromBuffer(const std::array<char, kNameBufferSize>& buffer) {
  OutputName name;
  PadOrCut(std::span<char>(name), TrimmedText(std::string_view(buffer.data(), buffer.size())));
  return name;
}

}  // namespace

std::string_view FileResult::trimmed_name() const {
  return TrimmedText(std::string_view(name.data(), name.size()));
}

std::string FileResult::Describe() const {
  return reason.empty() ? OutcomeMessage(outcome) : reason;
}

FileResult AgeFileConverter::ConvertAgeFile(std::string_view path, RecordSink& sink) {
  AgeFile file = AgeFile::Open(std::string(TrimmedText(path)), {kernel_});
  return Convert(file, sink);  // the file closes when it goes out of scope
}

FileResult AgeFileConverter::ConvertAgeSource(ByteSource& source, RecordSink& sink) {
  AgeFile file = AgeFile::Inspect(source, {kernel_});
  return Convert(file, sink);
}

FileResult AgeFileConverter::Convert(AgeFile& file, RecordSink& sink) {
  FileResult result;
  result.name = BlankName();
  if (file.header_read()) age_header_ = file.header_bytes();
  // Without its size the file's frames cannot be counted; it is refused rather than handed
  // to the host as a record without samples.
  if (file.ok() && !file.frames()) {
    result.outcome = FileOutcome::kSizeUnknown;
    result.reason = std::string(OutcomeMessage(result.outcome)) + " (a stream)";
    return result;
  }
  if (!file.ok()) {
    result.outcome = file.outcome();
    result.reason = file.reason();
    return result;
  }
  result.frames = *file.frames();
  record_header_ = file.RecordHeader();

  name_buffer_.fill(kBlank);
  if (sink.CreateRecord(record_header_.data(), name_buffer_.data()) != 0) {
    result.import_failed = true;
    result.outcome = FileOutcome::kRecordRefused;
  } else {
    result.name = NameFromBuffer(name_buffer_);
  }
  SendSamples(file, sink, result);
  return result;
}

void AgeFileConverter::SendSamples(AgeFile& file, RecordSink& sink, FileResult& result) {
  const std::int32_t nch = file.channel_count();
  std::int64_t done = 0;
  // Runs at least once: a file without a whole frame still gets one empty block, and so
  // does a file whose first read brings no whole frame.
  do {
    const auto n = std::min<std::int64_t>(result.frames - done, std::int64_t{kMaxPieceFrames});
    const ReadResult got = file.Read(done, n, {}, piece_);
    const auto whole = static_cast<std::int32_t>(got.frames);
    if (got.complete() || whole > 0 || done == 0) {
      if (sink.WriteSamples(piece_.data(), nch, whole) != 0) {
        result.import_failed = true;
        if (result.outcome == FileOutcome::kConverted)
          result.outcome = FileOutcome::kSamplesRefused;
      }
      result.frames_sent += whole;
    }
    if (!got.complete()) {
      result.import_failed = true;
      if (result.outcome == FileOutcome::kConverted) result.outcome = FileOutcome::kReadFailed;
      return;
    }
    done += n;
  } while (done < result.frames);
}

}  // namespace varlo::convert
