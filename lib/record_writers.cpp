/*
 * Writes recordings in the record format and maps each output format to its extension, name,
 * writer and standard output rule. A RecWriter expects Open first, since it takes the header and
 * channel count from the facts, then Write for each block, then Finish once. Output is committed
 * only in Finish, and not when an error has been recorded.
 */
#include "lib/record_writers.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "bytes/le_bytes.hpp"
#include "common/record_naming.hpp"
#include "lib/byte_output.hpp"
#include "lib/convert_choices.hpp"
#include "lib/format_writers.hpp"

namespace varlo::lib {
namespace {

// About a mebibyte of samples per block: large enough that a write costs little per byte,
// small enough to stay in the cache between reading and writing.
constexpr std::int64_t kBlockValues = std::int64_t{1} << 18;

// The RecordHeader, then the frames as little-endian float32. A stream's header learns its
// sample count at the end.
class RecWriter final : public RecordWriter {
 public:
  explicit RecWriter(const WriterSettings& settings) : settings_(settings) {}

  bool Open(const std::string& path, const RecordingFacts& facts) override {
    header_ = facts.record_header;
    frames_known_ = facts.frames.has_value();
    channels_ = static_cast<std::size_t>(facts.channel_count());
    if (!out_.Open(path, settings_.output, settings_.standard_output)) return Fail(out_.error());
    return out_.Write(header_.data(), header_.size()) || Fail(out_.error());
  }
  bool Write(const float* block, std::int64_t frames) override {
    // A frame holds one value per channel: 1000 frames of 2 channels are 2000 values, 8000 bytes.
    const std::size_t count = channels_ * static_cast<std::size_t>(frames);
    if constexpr (std::endian::native == std::endian::little) {
      return out_.Write(block, count * sizeof(float)) || Fail(out_.error());
    } else {
      // A member, so its storage is reused from block to block.
      bytes_.resize(count * 4);
      for (std::size_t i = 0; i < count; ++i) store_f32_le(&bytes_[4 * i], block[i]);
      return out_.Write(bytes_.data(), bytes_.size()) || Fail(out_.error());
    }
  }
  bool Finish(std::int64_t frames_written) override {
    if (!error_.empty()) return false;
    // The header is the size it was in Open, so rewriting it at offset 0 leaves the samples alone.
    // This has to come before the commit.
    if (!frames_known_) {
      SetRecordSampleCount(header_, frames_written);
      if (!out_.WriteAt(0, header_.data(), header_.size())) return Fail(out_.error());
    }
    return out_.Commit() || Fail(out_.error());
  }

 private:
  WriterSettings settings_;
  ByteOutput out_;
  record::HeaderBytes header_{};
  bool frames_known_ = true;
  std::size_t channels_ = 0;
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// Four channels give 262144 / 4 = 65536 frames. A count below 1 is taken as 1, and a block has at
// least one frame however many channels there are.
std::int64_t RecordWriter::BlockFrames(int channels) const {
  return std::max<std::int64_t>(1, kBlockValues / std::max(channels, 1));
}

const char* OutputExtension(OutputFormat format) {
  switch (format) {
    case OutputFormat::kRec:
      return naming::kRecordExtension;
    case OutputFormat::kWav:
      return ".wav";
    case OutputFormat::kCsv:
      return ".csv";
    case OutputFormat::kH5:
      return ".h5";
  }
  return "";
}

const char* FormatName(OutputFormat format) {
  // Steps over the leading dot, so ".wav" gives "wav"; the pointer is into the same literal.
  return OutputExtension(format) + 1;
}

const char* WavSampleName(WavSample sample) {
  return NameOf(kSampleChoices, sample);
}

// An empty answer means the format can be written there. CSV passes whatever the other arguments
// are, frames_known decides for rec and WAV, and to_sink for HDF5.
std::string StandardOutputProblem(OutputFormat format, bool frames_known, bool to_sink) {
  switch (format) {
    case OutputFormat::kCsv:
      return {};
    case OutputFormat::kRec:
    case OutputFormat::kWav:
      if (frames_known) return {};
      return std::string("a ") + FormatName(format) +
             " file states its frame count before its frames, and a stream input gives it only "
             "at its end: write it to a file (-o DIR), or convert a file instead of a stream";
    case OutputFormat::kH5:
      if (to_sink) return {};
      return "an HDF5 file is written all over, not front to back, so it needs a file (-o DIR)";
  }
  return {};
}

int WavSampleRate(double rate) {
  // Clamped before rounding so that the result fits an int: 0.4 gives 1, 44099.6 gives 44100, and
  // 5e9 gives 1000000000.
  return static_cast<int>(std::lround(std::clamp(rate, 1.0, 1e9)));
}

std::unique_ptr<RecordWriter> MakeRecWriter(const WriterSettings& settings) {
  return std::make_unique<RecWriter>(settings);
}

// The caller owns the writer, which still has to be opened; null comes back only for a value
// outside the four formats.
std::unique_ptr<RecordWriter> MakeRecordWriter(OutputFormat format,
                                               const WriterSettings& settings) {
  switch (format) {
    case OutputFormat::kRec:
      return MakeRecWriter(settings);
    case OutputFormat::kWav:
      return MakeWavWriter(settings);
    case OutputFormat::kCsv:
      return MakeCsvWriter(settings);
    case OutputFormat::kH5:
      return MakeH5Writer(settings);
  }
  return nullptr;
}

}  // namespace varlo::lib
