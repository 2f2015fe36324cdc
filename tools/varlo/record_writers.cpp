/*
 * Writes a recording as a copy of its own format, as WAV or as a CSV table, behind the one
 * interface that MakeRecordWriter hands out. Open takes the recording's header, Write takes blocks
 * of interleaved floats in order, and Finish completes the file. The output goes to a SafeFile
 * that is committed in Finish alone, so a caller that stops earlier has committed nothing. The
 * first failure stays in error_, and Finish answers true only while that is empty. The raw and CSV
 * writers share their file handling, while WAV has its own because libsndfile does the writing
 * there.
 */
#include "record_writers.hpp"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bytes/byte_fields.hpp"
#include "bytes/le_bytes.hpp"
#include "common/record_naming.hpp"
#include "common/safe_output.hpp"
#include "iso_time.hpp"
#include "number_text.hpp"
#include "record/record_header.hpp"

namespace varlo::cli {
namespace {

namespace rec = varlo::record;

// The RecordHeader fields an output file describes itself with.
struct RecordFacts {
  std::int32_t channels = 0;
  double rate = 0;
  // Seconds since 1970, signed, so a start before 1970 is negative.
  std::int32_t start = 0;
  std::int64_t frames = 0;
  std::string identifier;
  std::string text;

  // The header must reach past every field read here, since nothing checks its size. The fields
  // are loaded byte by byte as little-endian, the rate as the bit pattern of a double.
  explicit RecordFacts(std::span<const std::uint8_t> header) {
    channels = load_i16_le(&header[rec::kChannelCount]);
    rate = std::bit_cast<double>(load_u64_le(&header[rec::kSampleRate]));
    start = load_i32_le(&header[rec::kStartTime]);
    frames = static_cast<std::int64_t>(load_u64_le(&header[rec::kSampleCount]));
    identifier = Text(header, rec::kIdentifier, rec::kIdentifierWidth);
    text = Text(header, rec::kHeaderText, rec::kHeaderTextWidth);
  }

  static std::string Text(std::span<const std::uint8_t> header, std::ptrdiff_t offset,
                          std::int32_t width) {
    const auto* field = reinterpret_cast<const char*>(&header[static_cast<std::size_t>(offset)]);
    return std::string(TrimmedText(std::string_view(field, static_cast<std::size_t>(width))));
  }
};

// The file handling of the writers that produce their bytes themselves: each step answers false on
// failure and leaves the reason in error_.
class FileWriter : public RecordWriter {
 public:
  explicit FileWriter(const output::Options& options) : options_(options) {}

 protected:
  bool OpenFile(const std::string& path) {
    if (!file_.Create(path, options_)) return Fail();
    return true;
  }
  // Without an open file this answers false and records nothing, so the error of a failed Create
  // stays the one reported.
  bool Put(const void* data, std::size_t size) {
    if (!file_.open()) return false;
    if (!file_.Write(data, size)) return Fail();
    return true;
  }
  // With no file open there is nothing to commit, and the answer depends on whether an earlier
  // step failed.
  bool Close() {
    if (!file_.open()) return error_.empty();
    if (!file_.Commit()) return Fail();
    return error_.empty();
  }
  // Keeps the first error, since later ones are usually its consequences, and answers false so
  // that callers can return it directly.
  bool Fail() {
    if (error_.empty()) error_ = file_.error();
    return false;
  }

  output::Options options_;
  output::SafeFile file_;
};

// The RecordHeader exactly as received, then the frames as little-endian float32.
class RecWriter final : public FileWriter {
 public:
  using FileWriter::FileWriter;
  bool Open(const std::string& path, std::span<const std::uint8_t> header) override {
    return OpenFile(path) && Put(header.data(), rec::kHeaderSize);
  }
  bool Write(const float* block, std::int32_t channels, std::int32_t frames) override {
    const auto count = static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames);
    // On a little-endian machine the floats in memory already have the file's byte order and go
    // out without a copy; elsewhere they are converted in bytes_, which is kept between blocks to
    // reuse its memory.
    if constexpr (std::endian::native == std::endian::little) {
      return Put(block, count * sizeof(float));
    } else {
      bytes_.resize(count * 4);
      for (std::size_t i = 0; i < count; ++i) store_f32_le(&bytes_[4 * i], block[i]);
      return Put(bytes_.data(), bytes_.size());
    }
  }
  bool Finish() override { return Close(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A time column in seconds from the start, then one column per channel.
class CsvWriter final : public FileWriter {
 public:
  using FileWriter::FileWriter;
  bool Open(const std::string& path, std::span<const std::uint8_t> header) override {
    const RecordFacts facts(header);
    rate_ = facts.rate;
    if (!OpenFile(path)) return false;
    std::string line = "time_s";
    for (std::int32_t channel = 1; channel <= facts.channels; ++channel) {
      line += ",ch" + std::to_string(channel);
    }
    line += '\n';
    return Put(line.data(), line.size());
  }
  bool Write(const float* block, std::int32_t channels, std::int32_t frames) override {
    line_.clear();
    // frame_ runs on across blocks. Each time is divided out from the frame number instead of
    // summed up, so rounding errors do not accumulate: at 100 Hz, frame 250 gives 2.5.
    for (std::int32_t f = 0; f < frames; ++f, ++frame_) {
      Append(static_cast<double>(frame_) / rate_);
      for (std::int32_t c = 0; c < channels; ++c) {
        line_ += ',';
        Append(block[static_cast<std::ptrdiff_t>(f) * channels + c]);
      }
      line_ += '\n';
    }
    return Put(line_.data(), line_.size());
  }
  bool Finish() override { return Close(); }

 private:
  template <typename T>
  void Append(T value) {
    char text[64];
    // to_chars gives the shortest text that reads back as the same value, whatever the locale.
    // Samples stay float here, so 0.1f becomes 0.1 and not the longer digits of its double. 64
    // characters are more than any double needs in this form.
    line_.append(text, std::to_chars(text, text + sizeof text, value).ptr);
  }

  double rate_ = 1;
  std::int64_t frame_ = 0;
  std::string line_;
};

// Fills a fixed-width field: shorter text is padded with zeros, longer text is cut. Text as long
// as the field leaves no terminating zero, as with the ten characters of the date.
void CopyField(char* field, std::size_t width, const std::string& text) {
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// float32 WAV through libsndfile; RF64 when the samples would overflow WAV's 32-bit sizes.
// The start time goes into the broadcast extension (date, time of day, and the samples
// since midnight) and, as ISO 8601, into the INFO date; the comment keeps the exact rate,
// since WAV holds whole rates only.
class WavWriter final : public RecordWriter {
 public:
  WavWriter(std::uint64_t data_limit, const output::Options& options)
      : data_limit_(data_limit), options_(options) {}
  // This body runs before output_ is destroyed, so libsndfile can still write through the
  // descriptor when Finish was not called.
  ~WavWriter() override {
    if (file_ != nullptr) sf_close(file_);
  }

  bool Open(const std::string& path, std::span<const std::uint8_t> header) override {
    const RecordFacts facts(header);
    // The size expected from the header, four bytes a sample: 2 channels of 1000 frames make 8000.
    // Negative counts become 0 before the casts, which would otherwise turn them into huge sizes.
    const std::uint64_t data_bytes =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, facts.frames)) *
        static_cast<std::uint64_t>(std::max(facts.channels, 0)) * 4;
    SF_INFO format{};
    format.samplerate = WavSampleRate(facts.rate);
    format.channels = facts.channels;
    // Decided before any sample arrives, because the container cannot be changed later; a size
    // equal to the limit is still plain WAV.
    rf64_ = data_bytes > data_limit_;
    format.format = (rf64_ ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    if (!output_.Create(path, options_)) {
      error_ = output_.error();
      return false;
    }
    // libsndfile writes through the temporary's descriptor and leaves closing it to us.
    file_ = sf_open_fd(output_.descriptor(), SFM_WRITE, &format, SF_FALSE);
    if (file_ == nullptr) return Fail(nullptr);

    const std::string start = FormatIsoTime(facts.start);
    SF_BROADCAST_INFO bext{};
    CopyField(bext.description, sizeof bext.description,
              "AGE recording " + facts.identifier + ", " + facts.text);
    CopyField(bext.originator, sizeof bext.originator, "varlo");
    CopyField(bext.originator_reference, sizeof bext.originator_reference, facts.identifier);
    CopyField(bext.origination_date, sizeof bext.origination_date, start.substr(0, 10));
    CopyField(bext.origination_time, sizeof bext.origination_time, start.substr(11, 8));
    // The remainder of a negative number is negative in C++, hence the second step: a start of -1
    // gives 86399, the last second of the day before.
    const std::int64_t of_day = ((facts.start % 86400) + 86400) % 86400;
    const auto reference =
        static_cast<std::uint64_t>(of_day) * static_cast<std::uint64_t>(format.samplerate);
    // The sample count since midnight can exceed 32 bits and is split in two: 86399 s at 96000 Hz
    // is 8294304000, stored as high 1 and low 3999336704.
    bext.time_reference_low = static_cast<std::uint32_t>(reference);
    bext.time_reference_high = static_cast<std::uint32_t>(reference >> 32);
    bext.version = 1;
    // libsndfile takes the broadcast extension only before the first samples are written.
    if (sf_command(file_, SFC_SET_BROADCAST_INFO, &bext, sizeof bext) != SF_TRUE) {
      return Fail("cannot set the broadcast extension");
    }
    const std::string comment = "start " + start + ", sample rate " + ShortestText(facts.rate) +
                                " Hz, identifier " + facts.identifier;
    if (sf_set_string(file_, SF_STR_DATE, start.c_str()) != 0 ||
        sf_set_string(file_, SF_STR_COMMENT, comment.c_str()) != 0 ||
        sf_set_string(file_, SF_STR_SOFTWARE, "varlo " VARLO_VERSION) != 0) {
      return Fail(nullptr);
    }
    return true;
  }
  bool Write(const float* block, std::int32_t channels, std::int32_t frames) override {
    if (file_ == nullptr) return false;
    const sf_count_t count = static_cast<sf_count_t>(channels) * frames;
    if (sf_write_float(file_, block, count) != count) return Fail(nullptr);
    return true;
  }
  // The order matters: sf_close writes the final header, FixRiffSize then corrects it, and only a
  // complete file is committed. A second call finds file_ null and repeats the result.
  bool Finish() override {
    if (file_ == nullptr) return error_.empty();
    const int closed = sf_close(file_);
    file_ = nullptr;
    if (closed != 0 && error_.empty())
      error_ = std::string("cannot write: ") + sf_error_number(closed);
    if (error_.empty()) FixRiffSize();
    if (error_.empty() && !output_.Commit()) error_ = output_.error();
    return error_.empty();
  }

 private:
  bool Fail(const char* what) {
    // With a null file_, sf_strerror describes the last failed open, which is what Open needs when
    // sf_open_fd fails.
    if (error_.empty()) error_ = what != nullptr ? what : sf_strerror(file_);
    return false;
  }

  // Without frames, libsndfile leaves the RIFF size it wrote before the chunks that follow
  // the format chunk; a reader then expects bytes the file does not have. The RIFF size is
  // always the file's size less the 8 bytes of its own chunk header. (RF64 keeps 0xFFFFFFFF
  // there and its sizes in ds64.)
  void FixRiffSize() {
    if (rf64_) return;
    // Still open after sf_close, because the file was opened with SF_FALSE.
    const int descriptor = output_.descriptor();
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
      error_ = std::string("cannot write: ") + std::strerror(errno);
      return;
    }
    std::uint8_t size_field[4];
    // A file of 1000 bytes gets 992 here.
    store_u32_le(size_field, static_cast<std::uint32_t>(static_cast<std::uint64_t>(status.st_size) -
                                                        kRiffChunkHeader));
    // pwrite goes to the given offset, wherever the descriptor's own position stands. A short
    // write counts as a failure, and the error keeps Finish from committing.
    if (pwrite(descriptor, size_field, sizeof size_field, kRiffSizeOffset) !=
        static_cast<ssize_t>(sizeof size_field)) {
      error_ = std::string("cannot write: ") + std::strerror(errno);
    }
  }

  static constexpr std::size_t kRiffSizeOffset = 4;
  static constexpr std::uint64_t kRiffChunkHeader = 8;

  std::uint64_t data_limit_;
  output::Options options_;
  output::SafeFile output_;
  bool rf64_ = false;
  SNDFILE* file_ = nullptr;
};

}  // namespace

const char* OutputExtension(OutputFormat format) {
  switch (format) {
    case OutputFormat::kRec:
      return naming::kRecordExtension;
    case OutputFormat::kWav:
      return ".wav";
    case OutputFormat::kCsv:
      return ".csv";
  }
  return "";
}

// Rounds to the nearest whole rate, halves upwards: 99.5 becomes 100. The clamp keeps the result
// at 1 or more, so 0.2 does not become 0, and within the range of int.
int WavSampleRate(double rate) {
  return static_cast<int>(std::lround(std::clamp(rate, 1.0, 1e9)));
}

// The data limit, in bytes of samples, matters to WAV alone. A value outside the enumeration gives
// a null pointer.
std::unique_ptr<RecordWriter> MakeRecordWriter(OutputFormat format, std::uint64_t wav_data_limit,
                                               const output::Options& options) {
  switch (format) {
    case OutputFormat::kRec:
      return std::make_unique<RecWriter>(options);
    case OutputFormat::kWav:
      return std::make_unique<WavWriter>(wav_data_limit, options);
    case OutputFormat::kCsv:
      return std::make_unique<CsvWriter>(options);
  }
  return nullptr;
}

}  // namespace varlo::cli
