// The per-file conversion: one AGE file from opening to closing. The header becomes a
// RecordHeader for the host's CreateRecord, and the frames go to WriteSamples in pieces of
// at most 2000 frames, converted to float32. Memory is one fixed 16-channel piece buffer,
// whatever the file's size.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "age/age_header.hpp"
#include "convert/byte_source.hpp"
#include "convert/record_sink.hpp"
#include "convert/sample_scale.hpp"
#include "record/record_header.hpp"

namespace varlo::convert {

inline constexpr std::size_t kOutputNameSize = 128;
using OutputName = std::array<char, kOutputNameSize>;

// How one file went. Files refused before the host saw them call no service at all.
enum class FileOutcome {
  kConverted,       // every frame reached the host and the host took it all
  kCannotOpen,      // the file could not be opened for reading
  kHeaderUnread,    // fewer than 2048 header bytes could be read
  kUntranslatable,  // the header's channel count or interval code is outside its range
  kRecordRefused,   // the host refused to create the record (the frames were still sent)
  kSamplesRefused,  // the host refused at least one block of frames
  kReadFailed,      // a sample read came up short: the file shrank or the disk failed
};

// One line for the tools.
const char* OutcomeMessage(FileOutcome outcome);

struct FileResult {
  OutputName name;  // the host's record name, blank-padded; all blanks when none was obtained
  FileOutcome outcome = FileOutcome::kConverted;
  std::string reason;          // for kUntranslatable: which field and why
  bool import_failed = false;  // the host refused data or the frames could not all be read
  std::int64_t frames = 0;     // frames the file holds, from its size
  std::int64_t frames_sent = 0;

  std::string_view trimmed_name() const;
  // The outcome's message, with the reason where there is one.
  std::string Describe() const;
};

class AgeFileConverter {
 public:
  // Converts the file at path (trailing blanks are not part of it).
  FileResult ConvertAgeFile(std::string_view path, RecordSink& sink);
  // Converts an AGE image from any source, at its start.
  FileResult ConvertAgeSource(ByteSource& source, RecordSink& sink);

  // The last file's headers, for the tools and the tests.
  const age::HeaderBytes& age_header() const { return age_header_; }
  const record::HeaderBytes& record_header() const { return record_header_; }

 private:
  void SendSamples(ByteSource& source, RecordSink& sink, std::int32_t nch, bool float_mode,
                   FileResult& result);

  age::HeaderBytes age_header_{};
  record::HeaderBytes record_header_{};
  std::array<char, kNameBufferSize> name_buffer_{};
  FactorPattern factors_{};
  // One piece of up to 2000 frames of 16 channels: the file's words are read into it and
  // converted in place, so it is exactly the block the host receives.
  alignas(64) std::array<float, kMaxPieceFrames * age::kMaxChannels> piece_{};
};

}  // namespace varlo::convert
