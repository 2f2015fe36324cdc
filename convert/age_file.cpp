#include "convert/age_file.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "age/translate.hpp"
#include "bytes/byte_fields.hpp"
#include "convert/input_file.hpp"

namespace varlo::convert {
namespace {

// A read goes to the source in chunks of about this many bytes, each converted while it is
// still in the cache. Half a megabyte: each call to the system costs about as much as
// copying 15 KiB, so a quarter of a megabyte gave away a few per cent, and the chunk and the
// page cache's lines it came from still fit a 1 MiB second-level cache together. A piece
// of the plug-in (2000 frames of 16 channels, 128000 bytes) is one chunk, so the driver
// reads each piece with one call, as it always has.
constexpr std::size_t kChunkBytes = std::size_t{1} << 19;

KernelPath UsableKernel(KernelPath wanted) {
  const std::vector<KernelPath> available = AvailableKernelPaths();
  return std::find(available.begin(), available.end(), wanted) != available.end()
             ? wanted
             : BestKernelPath();
}

// True when the selection is every channel in file order, which reads straight into the
// caller's buffer.
bool IsWholeFrame(std::span<const int> channels, int nch) {
  if (channels.empty()) return true;
  if (channels.size() != static_cast<std::size_t>(nch)) return false;
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (channels[i] != static_cast<int>(i) + 1) return false;
  }
  return true;
}

}  // namespace

std::string OutcomeMessage(FileOutcome outcome) {
  switch (outcome) {
    case FileOutcome::kOpened:
      return "accepted";
    case FileOutcome::kCannotOpen:
      return "cannot open the file for reading";
    case FileOutcome::kNotRegularFile:
      return "not a regular file";
    case FileOutcome::kSizeUnknown:
      return "the file's size cannot be taken, so its frames cannot be counted";
    case FileOutcome::kShorterThanHeader:
      return "shorter than the 2048-byte header";
    case FileOutcome::kBadChannelCount:
      return "the header's channel count is outside " + age::ChannelRangeText();
    case FileOutcome::kBadIntervalCode:
      return "the header's interval code is outside " + age::IntervalCodeRangeText();
    case FileOutcome::kConverted:
      return "converted";
    case FileOutcome::kRecordRefused:
      return "the host refused to create the record";
    case FileOutcome::kSamplesRefused:
      return "the host refused samples";
    case FileOutcome::kReadFailed:
      return "the samples could not all be read (the file shrank or a read failed)";
  }
  return "unknown outcome";
}

const char* ReadStatusMessage(ReadStatus status) {
  switch (status) {
    case ReadStatus::kComplete:
      return "complete";
    case ReadStatus::kPastEnd:
      return "the request reaches past the last whole frame";
    case ReadStatus::kFileShrank:
      return "the file ended before the frames its size promised";
    case ReadStatus::kReadFailed:
      return "a read failed";
    case ReadStatus::kNotSeekable:
      return "a stream is read front to back only, from where it stands";
    case ReadStatus::kBadRequest:
      return "a negative frame or count, a channel out of range, or a buffer too small";
    case ReadStatus::kNotOpened:
      return "the file was refused, so nothing can be read";
  }
  return "unknown read status";
}

AgeFile::AgeFile(AgeFile&&) noexcept = default;
AgeFile& AgeFile::operator=(AgeFile&&) noexcept = default;
AgeFile::~AgeFile() = default;

AgeFile AgeFile::Open(const std::string& path, OpenOptions options) {
  auto file = std::make_unique<InputFile>();
  AgeFile age;
  age.kernel_ = UsableKernel(options.kernel);
  if (!file->Open(path)) {
    age.open_error_ = file->open_error();
    age.open_code_ = file->open_code();
    return age;
  }
  if (options.end_read_on_signal) file->EndReadOnSignal(std::move(options.end_read_on_signal));
  age.owned_ = std::move(file);
  age.source_ = age.owned_.get();
  age.InspectSource();
  return age;
}

AgeFile AgeFile::Inspect(ByteSource& source, OpenOptions options) {
  AgeFile age;
  age.kernel_ = UsableKernel(options.kernel);
  age.source_ = &source;
  age.InspectSource();
  return age;
}

AgeFile AgeFile::Inspect(std::unique_ptr<ByteSource> source, OpenOptions options) {
  AgeFile age;
  age.kernel_ = UsableKernel(options.kernel);
  age.owned_ = std::move(source);
  age.source_ = age.owned_.get();
  age.InspectSource();
  return age;
}

AgeFile AgeFile::Duplicate() const {
  std::unique_ptr<ByteSource> copy = source_ != nullptr ? source_->Duplicate() : nullptr;
  if (copy == nullptr) {
    AgeFile refused;
    refused.kernel_ = kernel_;
    refused.open_error_ = "the source cannot be shared";
    return refused;
  }
  OpenOptions options;
  options.kernel = kernel_;
  return Inspect(std::move(copy), options);
}

// Each question is asked once, in the order that lets every later one be answered: what
// the input is, its size, the header, the header's fields.
void AgeFile::InspectSource() {
  kind_ = source_->kind();
  if (kind_ == SourceKind::kDirectory || kind_ == SourceKind::kOther) {
    outcome_ = FileOutcome::kNotRegularFile;
    return;
  }
  if (kind_ == SourceKind::kRegular) {
    size_ = source_->Size();
    if (!size_) {
      outcome_ = FileOutcome::kSizeUnknown;
      return;
    }
  }
  const std::size_t got = source_->Read(header_);
  position_ = static_cast<std::int64_t>(got);
  header_bytes_read_ = position_;
  if (got != header_.size()) {
    outcome_ = FileOutcome::kShorterThanHeader;
    return;
  }
  header_read_ = true;
  const int nch = channel_count();
  // A file that shrank below its header since its size was taken has no frames, not a
  // negative count.
  if (size_ && age::ChannelCountInRange(nch)) {
    const std::int64_t sample_bytes =
        std::max<std::int64_t>(0, *size_ - std::int64_t{age::kHeaderSize});
    const auto bytes_per_frame = static_cast<std::int64_t>(frame_bytes());
    frames_ = sample_bytes / bytes_per_frame;
    trailing_ = sample_bytes % bytes_per_frame;
  }
  switch (age::FindHeaderFault(header())) {
    case age::HeaderFault::kBadChannelCount:
      outcome_ = FileOutcome::kBadChannelCount;
      return;
    case age::HeaderFault::kBadIntervalCode:
      outcome_ = FileOutcome::kBadIntervalCode;
      return;
    case age::HeaderFault::kNone:
      break;
  }
  outcome_ = FileOutcome::kOpened;
  if (!float_samples()) all_factors_ = MakeFactorPattern(header(), static_cast<std::size_t>(nch));
}

std::error_code AgeFile::system_error() const {
  if (outcome_ == FileOutcome::kCannotOpen) return open_code_;
  if (outcome_ == FileOutcome::kNotRegularFile && kind_ == SourceKind::kDirectory)
    return std::make_error_code(std::errc::is_a_directory);
  return {};
}

std::string AgeFile::reason() const {
  std::string text = OutcomeMessage(outcome_);
  switch (outcome_) {
    case FileOutcome::kCannotOpen:
      if (!open_error_.empty()) text += ": " + open_error_;
      break;
    case FileOutcome::kNotRegularFile:
      text += kind_ == SourceKind::kDirectory ? " (a directory)" : " (a device or special file)";
      break;
    case FileOutcome::kShorterThanHeader:
      text += " (" + std::to_string(header_bytes_read_) + " bytes)";
      break;
    case FileOutcome::kBadChannelCount:
    case FileOutcome::kBadIntervalCode:
      text = "the header cannot be translated: " +
             age::HeaderFaultText(age::FindHeaderFault(header()), header());
      break;
    default:
      break;
  }
  return text;
}

std::optional<double> AgeFile::sample_rate() const {
  if (!age::IntervalTable(interval_code())) return std::nullopt;
  return age::RecordingSampleRate(header());
}

std::int64_t AgeFile::start_seconds() const {
  return age::TrueStartSeconds(header());
}

std::int32_t AgeFile::record_start_time() const {
  return age::StoredStartTime(header());
}

std::vector<ChannelInfo> AgeFile::channels() const {
  std::vector<ChannelInfo> list;
  const int described = std::clamp(channel_count(), 0, static_cast<int>(age::kMaxChannels));
  const age::HeaderView view = header();
  for (int number = 1; number <= described; ++number) {
    const auto j = static_cast<std::size_t>(number);
    list.push_back({number, view.channel_id_number(j), view.gain_code(j),
                    age::GainTable(view.gain_code(j)), view.pos_scale(j), view.neg_scale(j)});
  }
  return list;
}

std::string_view AgeFile::free_text() const {
  std::string_view text = header().free_text();
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

std::size_t AgeFile::frame_bytes() const {
  const int nch = channel_count();
  return age::ChannelCountInRange(nch) ? static_cast<std::size_t>(nch) * kSampleBytes : 0;
}

bool AgeFile::CountStreamFrames(std::string& error) {
  if (!ok() || !streaming() || frames_ || position_ != std::int64_t{age::kHeaderSize}) return false;
  scratch_.resize(kChunkBytes);
  std::int64_t bytes = 0;
  for (;;) {
    const std::size_t got = source_->Read(scratch_);
    bytes += static_cast<std::int64_t>(got);
    if (got < scratch_.size()) break;
  }
  position_ += bytes;
  error = source_->read_error();
  if (!error.empty()) return false;
  const auto bytes_per_frame = static_cast<std::int64_t>(frame_bytes());
  frames_ = bytes / bytes_per_frame;
  trailing_ = bytes % bytes_per_frame;
  size_ = std::int64_t{age::kHeaderSize} + bytes;
  return true;
}

record::HeaderBytes AgeFile::RecordHeader() const {
  record::HeaderBytes record_header{};
  if (!ok()) return record_header;
  age::TranslateHeader(header(), record_header);
  // Writes at the layout's own offsets into a buffer of the layout's size always fit.
  PutInt32(record_header, record::kStartTime, record_start_time());
  PutInt64(record_header, record::kSampleCount, frames_.value_or(0));
  return record_header;
}

ReadResult AgeFile::Read(std::int64_t first_frame, std::int64_t frame_count,
                         std::span<const int> channels, std::span<float> out) {
  return ReadInto(first_frame, frame_count, channels, reinterpret_cast<std::uint8_t*>(out.data()),
                  out.size(), true);
}

ReadResult AgeFile::ReadWords(std::int64_t first_frame, std::int64_t frame_count,
                              std::span<const int> channels, std::span<std::uint32_t> out) {
  return ReadInto(first_frame, frame_count, channels, reinterpret_cast<std::uint8_t*>(out.data()),
                  out.size(), false);
}

bool AgeFile::SeekFrame(std::int64_t frame, ReadResult& result) {
  const auto bytes_per_frame = static_cast<std::int64_t>(frame_bytes());
  // Only a stream, whose frames are not counted, can be asked for a frame this far: no
  // offset names it, and it is not where the stream stands.
  constexpr std::int64_t kLargestOffset = std::numeric_limits<std::int64_t>::max();
  if (frame > (kLargestOffset - std::int64_t{age::kHeaderSize}) / bytes_per_frame) {
    result.status = ReadStatus::kNotSeekable;
    return false;
  }
  const std::int64_t offset = std::int64_t{age::kHeaderSize} + frame * bytes_per_frame;
  if (offset == position_) return true;
  if (!source_->Seek(offset)) {
    result.status = ReadStatus::kNotSeekable;
    return false;
  }
  position_ = offset;
  return true;
}

// Reads `bytes` bytes; on a short read sets the status that says why.
std::size_t AgeFile::ReadBytes(std::uint8_t* into, std::size_t bytes, ReadResult& result) {
  const std::size_t got = source_->Read(std::span(into, bytes));
  position_ += static_cast<std::int64_t>(got);
  if (got < bytes) {
    result.error = source_->read_error();
    result.system = source_->read_code();
    result.status = !result.error.empty() ? ReadStatus::kReadFailed
                    : streaming()         ? ReadStatus::kPastEnd
                                          : ReadStatus::kFileShrank;
  }
  return got;
}

void AgeFile::ConvertSelected(std::uint8_t* words, std::size_t frames,
                              std::span<const int> channels) {
  const std::size_t k = channels.size();
  if (k > age::kMaxChannels) {
    // More entries than a factor pattern holds (a selection with repeats): the per-word
    // routine the kernels end with gives the same bits.
    const age::HeaderView view = header();
    for (std::size_t i = 0; i < frames * k; ++i) {
      const auto channel = static_cast<std::size_t>(channels[i % k]);
      const auto word = static_cast<std::int32_t>(load_u32_le(words + 4 * i));
      store_f32_le(words + 4 * i,
                   ScaleSample(word, view.pos_scale(channel), view.neg_scale(channel)));
    }
    return;
  }
  if (!std::equal(channels.begin(), channels.end(), selection_.begin(), selection_.end())) {
    std::array<float, age::kMaxChannels> pos{};
    std::array<float, age::kMaxChannels> neg{};
    for (std::size_t j = 0; j < k; ++j) {
      pos[j] = header().pos_scale(static_cast<std::size_t>(channels[j]));
      neg[j] = header().neg_scale(static_cast<std::size_t>(channels[j]));
    }
    selection_factors_ = MakeFactorPattern(std::span(pos).first(k), std::span(neg).first(k));
    selection_.assign(channels.begin(), channels.end());
  }
  ConvertWordsWith(kernel_, words, words, frames * k, selection_factors_);
}

ReadResult AgeFile::ReadInto(std::int64_t first_frame, std::int64_t frame_count,
                             std::span<const int> channels, std::uint8_t* out,
                             std::size_t out_words, bool convert) {
  ReadResult result;
  if (!ok()) {
    result.status = ReadStatus::kNotOpened;
    return result;
  }
  const int nch = channel_count();
  const std::size_t k = channels.empty() ? static_cast<std::size_t>(nch) : channels.size();
  const bool bad_channel =
      std::any_of(channels.begin(), channels.end(), [nch](int c) { return c < 1 || c > nch; });
  if (first_frame < 0 || frame_count < 0 || bad_channel ||
      static_cast<std::uint64_t>(frame_count) > out_words / k) {
    result.status = ReadStatus::kBadRequest;
    return result;
  }
  std::int64_t wanted = frame_count;
  if (frames_) wanted = std::clamp<std::int64_t>(*frames_ - first_frame, 0, frame_count);
  const ReadStatus unless_short =
      wanted < frame_count ? ReadStatus::kPastEnd : ReadStatus::kComplete;
  if (wanted == 0 || !SeekFrame(first_frame, result)) {
    if (result.status == ReadStatus::kComplete) result.status = unless_short;
    return result;
  }

  const bool whole_frames = IsWholeFrame(channels, nch);
  const bool scale = convert && !float_samples();
  const std::size_t bytes_per_frame = frame_bytes();
  const std::size_t chunk_frames = std::max<std::size_t>(1, kChunkBytes / bytes_per_frame);
  // Every channel of a regular file is read straight into the caller's buffer and converted
  // there while it is still in the cache. A stream's reads end wherever its writer stopped,
  // most often inside a frame; read through the scratch buffer, that part frame never
  // reaches the caller. A regular file's reads end early only when it shrinks or fails.
  const bool direct = whole_frames && !streaming();
  if (!direct) scratch_.resize(chunk_frames * bytes_per_frame);
  while (result.frames < wanted) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(wanted - result.frames, static_cast<std::int64_t>(chunk_frames)));
    std::uint8_t* target = out + static_cast<std::size_t>(result.frames) * k * kSampleBytes;
    std::uint8_t* raw = direct ? target : scratch_.data();
    // Only whole frames that came from the file in this read are ever handed on.
    const std::size_t got = ReadBytes(raw, n * bytes_per_frame, result) / bytes_per_frame;
    if (whole_frames) {
      if (scale) {
        ConvertWordsWith(kernel_, raw, target, got * k, all_factors_);
      } else if (!direct) {
        std::memcpy(target, raw, got * bytes_per_frame);
      }
    } else {
      for (std::size_t f = 0; f < got; ++f) {
        for (std::size_t j = 0; j < k; ++j) {
          const auto c = static_cast<std::size_t>(channels[j] - 1);
          std::memcpy(target + (f * k + j) * kSampleBytes,
                      raw + f * bytes_per_frame + c * kSampleBytes, kSampleBytes);
        }
      }
      if (scale) ConvertSelected(target, got, channels);
    }
    result.frames += static_cast<std::int64_t>(got);
    if (got < n) return result;
  }
  result.status = unless_short;
  return result;
}

}  // namespace varlo::convert
