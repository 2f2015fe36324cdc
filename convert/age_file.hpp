// The AGE reader: one inspection of a file (or of any byte source), its header decoded in
// full, and random access to its frames, converted to float32 bit for bit as the plug-in
// hands them to its host, or as the raw words. Every tool and the plug-in's own per-file
// driver read through it, so one rule decides what is accepted and one message says why
// not.
//
//   varlo::AgeFile file = varlo::AgeFile::Open("station.dat");
//   if (!file.ok()) return Fail(file.reason());
//   std::vector<float> out(1000 * 2);
//   const int channels[] = {1, 3};
//   varlo::ReadResult got = file.Read(0, 1000, channels, out);
//
// Reader objects are independent of each other and there is no process-wide mutable state:
// different threads may use different readers at once. One reader is not for two threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "age/age_header.hpp"
#include "convert/byte_source.hpp"
#include "convert/sample_scale.hpp"
#include "record/record_header.hpp"

namespace varlo::convert {

// How a file went, from opening it to the host's last answer. The inspection ends in
// kOpened or in one of the refusals before kRecordRefused; the conversion ends in kConverted
// or one of the three after.
enum class FileOutcome {
  kOpened,             // the header was read and the plug-in would convert the file
  kCannotOpen,         // the file could not be opened for reading
  kNotRegularFile,     // a directory, or a kind of file that is not read as AGE data
  kSizeUnknown,        // the file's size cannot be taken, so its frames cannot be counted
  kShorterThanHeader,  // fewer than the 2048 header bytes could be read
  kBadChannelCount,    // the header's channel count is outside 1..16
  kBadIntervalCode,    // the header's interval code is outside -2..5
  kConverted,          // every frame reached the host and the host took it all
  kRecordRefused,      // the host refused to create the record (the frames were still sent)
  kSamplesRefused,     // the host refused at least one block of frames
  kReadFailed,         // a sample read came up short: the file shrank or the disk failed
};

// The outcome's one-line message, without the particulars of a file.
std::string OutcomeMessage(FileOutcome outcome);

// True for the outcomes that refuse a file before the host sees it.
constexpr bool IsRefusal(FileOutcome outcome) {
  return outcome != FileOutcome::kOpened && outcome < FileOutcome::kConverted;
}

// One channel as its header block describes it; numbers count from 1.
struct ChannelInfo {
  int number = 0;
  std::uint16_t identifier = 0;
  std::uint8_t gain_code = 0;
  std::int32_t gain = 0;  // from the gain table; 0 for codes beyond it
  float pos_scale = 0;    // the factor of decoded values above 0
  float neg_scale = 0;    // the factor of decoded values 0 and below
};

// Why a read returned fewer frames than asked.
enum class ReadStatus {
  kComplete,     // every frame asked for
  kPastEnd,      // the request reaches past the file's last whole frame
  kFileShrank,   // the file ended before the frames its size promised
  kReadFailed,   // the system reported a read error
  kNotSeekable,  // a stream can only be read front to back, from where it stands
  kBadRequest,   // a negative frame or count, a channel outside 1..channel_count, a short buffer
  kNotOpened,    // the file was refused; there is nothing to read
};

const char* ReadStatusMessage(ReadStatus status);

struct ReadResult {
  std::int64_t frames = 0;  // whole frames written to the buffer
  ReadStatus status = ReadStatus::kComplete;
  std::string error;       // the system's words for kReadFailed
  std::error_code system;  // and its code, where the source has one

  bool complete() const { return status == ReadStatus::kComplete; }
};

struct OpenOptions {
  // The conversion loop; the benchmarks and tests compare them. A path this processor
  // lacks falls back to the scalar one, which gives the same bits.
  KernelPath kernel = BestKernelPath();
  // For Open: asked when a signal interrupts a wait for the file's bytes (a pipe whose
  // writer is idle) whether the read should end there. True ends it short, as a failed
  // read with the system's words for the interruption; false, or none given, waits on. A
  // caller whose own signal handlers must get their turn (Python's Ctrl-C) answers whether
  // one of them wants the wait to end.
  std::function<bool()> end_read_on_signal = {};
};

class AgeFile {
 public:
  // Opens and inspects the file at `path`. Never throws for a bad file: outcome() and
  // reason() say what was found.
  static AgeFile Open(const std::string& path, OpenOptions options = {});
  // Inspects a source the caller keeps alive for as long as this reader is used.
  static AgeFile Inspect(ByteSource& source, OpenOptions options = {});
  // Inspects a source the reader then owns.
  static AgeFile Inspect(std::unique_ptr<ByteSource> source, OpenOptions options = {});

  // Another reader of the very file this one read, not of whatever its path names by now:
  // for an opened file, its descriptor duplicated and read at offsets of its own, so that
  // neither reader moves the other and the two may be used on two threads at once. The
  // source is inspected anew. Its outcome is kCannotOpen where the source cannot be
  // shared: a stream, a source of the caller's that does not offer it, the system refusing.
  AgeFile Duplicate() const;

  AgeFile(AgeFile&&) noexcept;
  AgeFile& operator=(AgeFile&&) noexcept;
  ~AgeFile();

  FileOutcome outcome() const { return outcome_; }
  bool ok() const { return outcome_ == FileOutcome::kOpened; }
  // The outcome's message with the particulars: "channel count 17 is outside 1..16",
  // "shorter than the 2048-byte header (100 bytes)", "cannot open the file for reading:
  // No such file or directory". For an accepted file, "accepted".
  std::string reason() const;
  // The system's code behind a refusal, for callers that map it to their own errors: the
  // open's for kCannotOpen, "is a directory" for a directory; empty otherwise.
  std::error_code system_error() const;

  // Whether the 2048 header bytes were read; the header's fields below are meaningful only
  // then, even for a refused file.
  bool header_read() const { return header_read_; }
  const age::HeaderBytes& header_bytes() const { return header_; }
  age::HeaderView header() const { return age::HeaderView(header_); }

  int interval_code() const { return header().interval_code(); }
  // Samples per second: exactly 7812.5, 4000, ..., 125; nullopt for an unknown code.
  std::optional<double> sample_rate() const;
  // The recording's start in seconds since 1970 UTC, from the header's civil fields, for
  // any year (a stored year below 1900 counts from 2000).
  std::int64_t start_seconds() const;
  // What the RecordHeader's 32-bit StartTime holds: the start modulo 2^32, 0 where negative.
  std::int32_t record_start_time() const;
  int channel_count() const { return header().channel_count(); }
  // The blocks the channel count names, at most 16.
  std::vector<ChannelInfo> channels() const;
  std::uint16_t identifier() const { return header().id_number(); }
  // The 48-character free text without its trailing blanks and NULs, bytes as stored.
  std::string_view free_text() const;
  std::uint8_t sample_format() const { return header().sample_format(); }
  bool float_samples() const { return header().float_samples(); }

  SourceKind source_kind() const { return kind_; }
  // A stream is read once, front to back; its frames are unknown until its end.
  bool streaming() const { return kind_ == SourceKind::kStream; }
  // The file's size in bytes; nullopt for a stream or when it cannot be taken.
  std::optional<std::int64_t> file_size() const { return size_; }
  // Whole frames after the header, from the size; nullopt when the size is unknown or the
  // channel count is out of range.
  std::optional<std::int64_t> frames() const { return frames_; }
  // Bytes after the last whole frame, which no read returns.
  std::int64_t trailing_bytes() const { return trailing_; }
  std::size_t frame_bytes() const;

  // For a stream that nothing has read beyond its header: reads it to its end and counts its
  // whole frames and trailing bytes, which frames(), trailing_bytes() and file_size() then
  // answer; the frames are not kept, so nothing can be read afterwards. False, with the
  // system's words in `error`, when a read fails; false for anything but such a stream.
  bool CountStreamFrames(std::string& error);

  // The 2048-byte RecordHeader the plug-in hands its host for this file, its sample count
  // the file's frames (0 when unknown). Only for an accepted file.
  record::HeaderBytes RecordHeader() const;

  // Reads frames first_frame .. first_frame + frame_count - 1 of the selected channels into
  // `out`, frame after frame, the channels in the order given (empty: every channel, in
  // order); 1-based channel numbers, repeats allowed. Only the bytes needed are read. The
  // values are bit for bit what the plug-in hands its host. Whole frames only: on a short
  // read, the frames that arrived are in `out` and the status says why, and nothing after
  // them is written, with one exception: every channel of a regular file is read straight
  // into `out`, so when such a file shrinks or fails inside a frame, the stored bytes of
  // that part frame may follow the frames returned.
  ReadResult Read(std::int64_t first_frame, std::int64_t frame_count, std::span<const int> channels,
                  std::span<float> out);
  // The same frames as the stored 32-bit words, untouched: for integer files the 24-bit
  // counts are their low 24 bits.
  ReadResult ReadWords(std::int64_t first_frame, std::int64_t frame_count,
                       std::span<const int> channels, std::span<std::uint32_t> out);

  KernelPath kernel() const { return kernel_; }

 private:
  AgeFile() = default;
  void InspectSource();
  ReadResult ReadInto(std::int64_t first_frame, std::int64_t frame_count,
                      std::span<const int> channels, std::uint8_t* out, std::size_t out_words,
                      bool convert);
  bool SeekFrame(std::int64_t frame, ReadResult& result);
  std::size_t ReadBytes(std::uint8_t* into, std::size_t bytes, ReadResult& result);
  void ConvertSelected(std::uint8_t* words, std::size_t frames, std::span<const int> channels);

  std::unique_ptr<ByteSource> owned_;
  ByteSource* source_ = nullptr;
  std::string open_error_;
  std::error_code open_code_;
  FileOutcome outcome_ = FileOutcome::kCannotOpen;
  SourceKind kind_ = SourceKind::kOther;
  bool header_read_ = false;
  std::int64_t header_bytes_read_ = 0;
  age::HeaderBytes header_{};
  std::optional<std::int64_t> size_;
  std::optional<std::int64_t> frames_;
  std::int64_t trailing_ = 0;
  std::int64_t position_ = 0;  // the source's position in bytes from the start of the file
  KernelPath kernel_ = KernelPath::kScalar;
  FactorPattern all_factors_;  // every channel, in order
  FactorPattern selection_factors_;
  std::vector<int> selection_;  // the selection selection_factors_ was made for
  std::vector<std::uint8_t> scratch_;
};

}  // namespace varlo::convert

namespace varlo {
using convert::AgeFile;
using convert::ChannelInfo;
using convert::FileOutcome;
using convert::ReadResult;
using convert::ReadStatus;
}  // namespace varlo
