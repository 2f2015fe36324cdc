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
#include "convert/age_file.hpp"
#include "convert/byte_source.hpp"
#include "convert/record_sink.hpp"
#include "convert/sample_scale.hpp"
#include "record/record_header.hpp"

namespace varlo::convert {

inline constexpr std::size_t kOutputNameSize = 128;
using OutputName = std::array<char, kOutputNameSize>;

struct FileResult {
  OutputName name;  // the host's record name, blank-padded; all blanks when none was obtained
  FileOutcome outcome = FileOutcome::kConverted;
  std::string reason;          // the refusal's particulars, from the reader
  bool import_failed = false;  // the host refused data or the frames could not all be read
  std::int64_t frames = 0;     // frames the file holds, from its size
  std::int64_t frames_sent = 0;

  std::string_view trimmed_name() const;
  // The one line that says how the file went.
  std::string Describe() const;
};

class AgeFileConverter {
 public:
  explicit AgeFileConverter(KernelPath kernel = BestKernelPath()) : kernel_(kernel) {}

  // Converts the file at path (trailing blanks are not part of it).
  FileResult ConvertAgeFile(std::string_view path, RecordSink& sink);
  // Converts an AGE image from any source, at its start.
  FileResult ConvertAgeSource(ByteSource& source, RecordSink& sink);
  // Converts a file the reader has inspected and not read from yet. A file whose frames
  // cannot be counted (a stream) is refused before the host sees it: the RecordHeader
  // needs its sample count up front.
  FileResult Convert(AgeFile& file, RecordSink& sink);

  // The last file's headers, for the tools and the tests.
  const age::HeaderBytes& age_header() const { return age_header_; }
  const record::HeaderBytes& record_header() const { return record_header_; }

 private:
  void SendSamples(AgeFile& file, RecordSink& sink, FileResult& result);

  KernelPath kernel_;
  age::HeaderBytes age_header_{};
  record::HeaderBytes record_header_{};
  std::array<char, kNameBufferSize> name_buffer_{};
  // One piece of up to 2000 frames of 16 channels: the file's words are read into it and
  // converted in place, so it is exactly the block the host receives.
  alignas(64) std::array<float, kMaxPieceFrames * age::kMaxChannels> piece_{};
};

}  // namespace varlo::convert
