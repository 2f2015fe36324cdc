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

const char* OutcomeMessage(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kConverted:
      return "converted";
    case FileOutcome::kCannotOpen:
      return "cannot open the file for reading";
    case FileOutcome::kHeaderUnread:
      return "cannot read the 2048-byte header (the file is shorter, or unreadable)";
    case FileOutcome::kUntranslatable:
      return "the header cannot be translated";
    case FileOutcome::kRecordRefused:
      return "the host refused to create the record";
    case FileOutcome::kSamplesRefused:
      return "the host refused samples";
    case FileOutcome::kReadFailed:
      return "the samples could not all be read (the file shrank or a read failed)";
  }
  return "unknown outcome";
}

std::string_view FileResult::trimmed_name() const {
  return TrimmedText(std::string_view(name.data(), name.size()));
}

std::string FileResult::Describe() const {
  std::string text = OutcomeMessage(outcome);
  if (!reason.empty()) text += ": " + reason;
  return text;
}

FileResult AgeFileConverter::ConvertAgeFile(std::string_view path, RecordSink& sink) {
  InputFile file;
  if (!file.Open(std::string(TrimmedText(path)))) {
    FileResult result;
    result.name = BlankName();
    result.outcome = FileOutcome::kCannotOpen;
    return result;
  }
  return ConvertAgeSource(file, sink);  // the file closes when it goes out of scope
}

FileResult AgeFileConverter::ConvertAgeSource(ByteSource& source, RecordSink& sink) {
  FileResult result;
  result.name = BlankName();

  if (source.Read(age_header_) != age_header_.size()) {
    result.outcome = FileOutcome::kHeaderUnread;
    return result;
  }
  const age::HeaderView header(age_header_);
  if (auto why = age::UntranslatableReason(header)) {
    result.outcome = FileOutcome::kUntranslatable;
    result.reason = std::move(*why);
    return result;
  }
  // Without its size the file's frames cannot be counted; it is refused like an unreadable
  // header rather than handed to the host as a record without samples.
  const std::optional<std::int64_t> size = source.Size();
  if (!size) {
    result.outcome = FileOutcome::kHeaderUnread;
    return result;
  }
  const std::int32_t nch = header.channel_count();
  // A file that shrank below its header since the read has no frames, not a negative count.
  const std::int64_t frame_bytes = nch * static_cast<std::int64_t>(kSampleBytes);
  result.frames = std::max<std::int64_t>(0, (*size - std::int64_t{age::kHeaderSize}) / frame_bytes);

  const std::int32_t start = age::TranslateHeader(header, record_header_);
  PutInt32(record_header_, record::kStartTime, start > 0 ? start : 0);
  PutInt64(record_header_, record::kSampleCount, result.frames);

  name_buffer_.fill(kBlank);
  if (sink.CreateRecord(record_header_.data(), name_buffer_.data()) != 0) {
    result.import_failed = true;
    result.outcome = FileOutcome::kRecordRefused;
  } else {
    result.name = NameFromBuffer(name_buffer_);
  }

  const bool float_mode = header.float_samples();
  if (!float_mode) factors_ = MakeFactorPattern(header, static_cast<std::size_t>(nch));
  SendSamples(source, sink, nch, float_mode, result);
  return result;
}

void AgeFileConverter::SendSamples(ByteSource& source, RecordSink& sink, std::int32_t nch,
                                   bool float_mode, FileResult& result) {
  const std::size_t frame_bytes = static_cast<std::size_t>(nch) * kSampleBytes;
  auto* bytes = reinterpret_cast<std::uint8_t*>(piece_.data());
  std::int64_t done = 0;
  // Runs at least once: a file without a whole frame still gets one empty block.
  do {
    const auto n = static_cast<std::int32_t>(
        std::min<std::int64_t>(result.frames - done, std::int64_t{kMaxPieceFrames}));
    const std::size_t wanted = static_cast<std::size_t>(n) * frame_bytes;
    const std::size_t got = wanted == 0 ? 0 : source.Read(std::span(bytes, wanted));
    // Only whole frames that came from the file in this read are ever handed on.
    const auto whole = static_cast<std::int32_t>(got / frame_bytes);
    const bool short_read = got < wanted;
    if (!short_read || whole > 0) {
      if (!float_mode) {
        ConvertWords(bytes, bytes, static_cast<std::size_t>(whole) * static_cast<std::size_t>(nch),
                     factors_);
      }
      if (sink.WriteSamples(piece_.data(), nch, whole) != 0) {
        result.import_failed = true;
        if (result.outcome == FileOutcome::kConverted)
          result.outcome = FileOutcome::kSamplesRefused;
      }
      result.frames_sent += whole;
    }
    if (short_read) {
      result.import_failed = true;
      if (result.outcome == FileOutcome::kConverted) result.outcome = FileOutcome::kReadFailed;
      return;
    }
    done += n;
  } while (done < result.frames);
}

}  // namespace varlo::convert
