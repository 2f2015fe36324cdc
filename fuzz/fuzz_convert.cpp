// The per-file conversion on an arbitrary file image. The image is served from an
// exact-size heap copy, so the address sanitizer sees any read past its end, and a checking
// host compares every call with what the image itself says must arrive.
//
// Header bytes that the conversion never reads steer the host and the source, so one input
// decides both the file and how its surroundings behave:
//   byte 10       bit 0 refuses CreateRecord; bit 1 leaves the name buffer untouched;
//                 bits 2..7, when not 0, refuse the WriteSamples call of that number
//   bytes 11..12  length of the name the host writes (modulo 513), taken from bytes 200..511
//   bytes 13..14  bytes the source claims beyond its real end, as a file that shrank after
//                 its size was taken; 0xFFFF gives a source that cannot tell its size
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "age/age_header.hpp"
#include "bytes/le_bytes.hpp"
#include "convert/age_file_converter.hpp"
#include "convert/byte_source.hpp"
#include "convert/sample_scale.hpp"
#include "fuzz_check.hpp"
#include "record/record_header.hpp"

namespace {

using namespace varlo;

constexpr std::size_t kHostControl = 10;
constexpr std::size_t kNameLength = 11;
constexpr std::size_t kClaimedExtra = 13;
constexpr std::size_t kNameSource = 200;
constexpr std::size_t kNameSourceWidth = 312;
constexpr std::uint16_t kNoSize = 0xFFFF;
constexpr std::int32_t kMaxFrames = 2000;

struct Steering {
  bool refuse_create = false;
  bool keep_name_blank = false;
  std::int64_t refused_write = 0;  // 1-based call number, 0 for none
  std::size_t name_length = 0;
  std::optional<std::int64_t> claimed_size;
};

Steering ReadSteering(std::span<const std::uint8_t> image) {
  Steering steering;
  steering.claimed_size = static_cast<std::int64_t>(image.size());
  if (image.size() < age::kHeaderSize) return steering;
  const std::uint8_t control = image[kHostControl];
  steering.refuse_create = (control & 1) != 0;
  steering.keep_name_blank = (control & 2) != 0;
  steering.refused_write = control >> 2;
  steering.name_length = load_u16_le(&image[kNameLength]) % (convert::kNameBufferSize + 1);
  const std::uint16_t extra = load_u16_le(&image[kClaimedExtra]);
  if (extra == kNoSize) {
    steering.claimed_size.reset();
  } else {
    *steering.claimed_size += extra;
  }
  return steering;
}

// A memory image whose claimed size may exceed what it holds.
class ClaimingSource final : public convert::ByteSource {
 public:
  ClaimingSource(std::span<const std::uint8_t> bytes, std::optional<std::int64_t> size)
      : memory_(bytes), size_(size) {}
  std::size_t Read(std::span<std::uint8_t> buffer) override { return memory_.Read(buffer); }
  std::optional<std::int64_t> Size() override { return size_; }

 private:
  convert::MemorySource memory_;
  std::optional<std::int64_t> size_;
};

using ByteMask = std::array<bool, record::kHeaderSize>;

void Mark(ByteMask& mask, std::size_t offset, std::size_t width) {
  std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>(offset), width, true);
}

// The record header bytes that the translation and the driver may write for nch channels;
// everything else must keep its default.
ByteMask TranslatedBytes(std::size_t nch) {
  ByteMask mask{};
  Mark(mask, 0, 8);      // tag
  Mark(mask, 8, 2);      // channel count
  Mark(mask, 16, 8);     // sample rate
  Mark(mask, 24, 4);     // start time
  Mark(mask, 28, 4);     // value 28
  Mark(mask, 40, 8);     // sample count
  Mark(mask, 58, 4);     // values 58 and 60
  Mark(mask, 62, 16);    // identifier
  Mark(mask, 952, 32);   // values 952 to 980
  Mark(mask, 1982, 64);  // header text
  for (std::size_t j = 1; j <= nch; ++j) {
    const auto descriptor = static_cast<std::size_t>(record::DescriptorOffset(j));
    Mark(mask, descriptor + 0, 10);   // present, values 2, 4 and 6
    Mark(mask, descriptor + 14, 20);  // identifier and gain
  }
  return mask;
}

class CheckingHost final : public convert::RecordSink {
 public:
  CheckingHost(std::span<const std::uint8_t> image, const Steering& steering)
      : image_(image), steering_(steering), header_(image.first<age::kHeaderSize>()) {
    nch_ = header_.channel_count();
    float_mode_ = header_.float_samples();
  }

  std::int32_t CreateRecord(std::uint8_t* header, char* name) override {
    FUZZ_CHECK(creates_ == 0 && writes_ == 0);
    ++creates_;
    CheckRecordHeader(
        std::span<const std::uint8_t, record::kHeaderSize>(header, record::kHeaderSize));
    for (std::size_t i = 0; i < convert::kNameBufferSize; ++i) FUZZ_CHECK(name[i] == ' ');
    if (!steering_.keep_name_blank) {
      for (std::size_t i = 0; i < steering_.name_length; ++i) {
        name[i] = static_cast<char>(image_[kNameSource + i % kNameSourceWidth]);
      }
    }
    std::memcpy(name_.data(), name, name_.size());
    return steering_.refuse_create ? -3 : 0;
  }

  std::int32_t WriteSamples(float* block, std::int32_t channels, std::int32_t frames) override {
    FUZZ_CHECK(creates_ == 1);
    FUZZ_CHECK(channels == nch_);
    FUZZ_CHECK(channels >= 1 && channels <= static_cast<std::int32_t>(age::kMaxChannels));
    FUZZ_CHECK(frames >= 0 && frames <= kMaxFrames);
    ++writes_;
    const auto words = static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels);
    const std::size_t first_word =
        static_cast<std::size_t>(delivered_) * static_cast<std::size_t>(nch_);
    for (std::size_t i = 0; i < words; ++i) {
      const std::size_t offset = age::kHeaderSize + 4 * (first_word + i);
      FUZZ_CHECK(offset + 4 <= image_.size());  // only bytes the file holds may arrive
      const auto got = std::bit_cast<std::uint32_t>(block[i]);
      if (float_mode_) {
        FUZZ_CHECK(got == load_u32_le(&image_[offset]));
      } else {
        const std::size_t channel = (first_word + i) % static_cast<std::size_t>(nch_) + 1;
        const float want =
            convert::ScaleSample(static_cast<std::int32_t>(load_u32_le(&image_[offset])),
                                 header_.pos_scale(channel), header_.neg_scale(channel));
        FUZZ_CHECK(got == std::bit_cast<std::uint32_t>(want));
      }
    }
    delivered_ += frames;
    return writes_ == steering_.refused_write ? 9 : 0;
  }

  std::int64_t creates() const { return creates_; }
  std::int64_t writes() const { return writes_; }
  std::int64_t delivered() const { return delivered_; }
  std::int64_t sample_count() const { return sample_count_; }
  const std::array<char, convert::kNameBufferSize>& name() const { return name_; }

 private:
  void CheckRecordHeader(std::span<const std::uint8_t, record::kHeaderSize> header) {
    record::HeaderBytes defaults{};
    record::SetHeaderDefaults(defaults);
    const ByteMask translated = TranslatedBytes(static_cast<std::size_t>(nch_));
    for (std::size_t i = 0; i < record::kHeaderSize; ++i) {
      if (!translated[i]) FUZZ_CHECK(header[i] == defaults[i]);
    }
    FUZZ_CHECK(std::memcmp(header.data(), record::kImportedTag, 8) == 0);
    FUZZ_CHECK(load_i16_le(&header[record::kChannelCount]) == nch_);
    FUZZ_CHECK(load_i32_le(&header[record::kStartTime]) >= 0);
    sample_count_ = static_cast<std::int64_t>(load_u64_le(&header[record::kSampleCount]));
    FUZZ_CHECK(sample_count_ >= 0);
    for (std::size_t j = 1; j <= static_cast<std::size_t>(nch_); ++j) {
      const auto descriptor = static_cast<std::size_t>(record::DescriptorOffset(j));
      FUZZ_CHECK(load_i16_le(&header[descriptor + record::kPresent]) == -1);
      const std::uint32_t gain = load_u32_le(&header[descriptor + record::kGain]);
      FUZZ_CHECK((gain & 0x80000000u) != 0);
      FUZZ_CHECK((gain & 0xFFFFu) <= 32766 && ((gain >> 16) & 0x7FFFu) <= 32766);
    }
  }

  std::span<const std::uint8_t> image_;
  Steering steering_;
  age::HeaderView header_;
  std::int32_t nch_ = 0;
  bool float_mode_ = false;
  std::int64_t creates_ = 0;
  std::int64_t writes_ = 0;
  std::int64_t delivered_ = 0;
  std::int64_t sample_count_ = 0;
  std::array<char, convert::kNameBufferSize> name_{};
};

bool Blank(const convert::OutputName& name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return c == ' '; });
}

// The name the host wrote, without trailing blanks, cut or padded to 128 characters.
convert::OutputName ExpectedName(const std::array<char, convert::kNameBufferSize>& buffer) {
  std::size_t length = buffer.size();
  while (length > 0 && buffer[length - 1] == ' ') --length;
  convert::OutputName name;
  name.fill(' ');
  std::copy_n(buffer.begin(), std::min(length, name.size()), name.begin());
  return name;
}

std::int64_t CeilPieces(std::int64_t frames) {
  return (frames + kMaxFrames - 1) / kMaxFrames;
}

// The whole run for one image in one source; answers nothing, aborts on a violation.
void CheckImage(std::span<const std::uint8_t> image) {
  const Steering steering = ReadSteering(image);
  ClaimingSource source(image, steering.claimed_size);
  static convert::AgeFileConverter converter;  // one instance, reused as the plug-in does

  if (image.size() < age::kHeaderSize) {
    struct NoHost final : convert::RecordSink {
      std::int32_t CreateRecord(std::uint8_t*, char*) override { std::abort(); }
      std::int32_t WriteSamples(float*, std::int32_t, std::int32_t) override { std::abort(); }
    } no_host;
    const convert::FileResult result = converter.ConvertAgeSource(source, no_host);
    // The size is asked before the header is read.
    FUZZ_CHECK(result.outcome == (steering.claimed_size ? convert::FileOutcome::kShorterThanHeader
                                                        : convert::FileOutcome::kSizeUnknown));
    FUZZ_CHECK(!result.import_failed && Blank(result.name));
    return;
  }

  CheckingHost host(image, steering);
  const convert::FileResult result = converter.ConvertAgeSource(source, host);

  const auto nch = static_cast<std::int8_t>(image[age::kChannelCount]);
  const auto interval = static_cast<std::int8_t>(image[age::kIntervalCode]);
  const bool bad_channels = nch < 1 || nch > 16;
  const bool untranslatable = bad_channels || interval < -2 || interval > 5;
  if (untranslatable || !steering.claimed_size) {
    // A file whose frames cannot be counted, or an untranslatable header: refused before
    // any host call, the size first, then the channel count, then the interval code.
    const convert::FileOutcome expected = !steering.claimed_size
                                              ? convert::FileOutcome::kSizeUnknown
                                          : bad_channels ? convert::FileOutcome::kBadChannelCount
                                                         : convert::FileOutcome::kBadIntervalCode;
    FUZZ_CHECK(result.outcome == expected);
    FUZZ_CHECK(host.creates() == 0 && host.writes() == 0);
    FUZZ_CHECK(!result.import_failed && Blank(result.name));
    return;
  }

  FUZZ_CHECK(host.creates() == 1);
  const std::int64_t frame_bytes = 4 * std::int64_t{nch};
  const std::int64_t held = (static_cast<std::int64_t>(image.size()) - 2048) / frame_bytes;
  const std::int64_t frames =
      std::max<std::int64_t>(0, (*steering.claimed_size - 2048) / frame_bytes);
  FUZZ_CHECK(host.sample_count() == frames);
  FUZZ_CHECK(result.frames == frames);
  FUZZ_CHECK(result.frames_sent == host.delivered());

  const bool refused = steering.refuse_create ||
                       (steering.refused_write >= 1 && steering.refused_write <= host.writes());
  if (held >= frames) {
    FUZZ_CHECK(host.delivered() == frames);
    FUZZ_CHECK(host.writes() == std::max<std::int64_t>(1, CeilPieces(frames)));
    FUZZ_CHECK(result.import_failed == refused);
  } else {
    // The file ends early: every whole frame it holds arrives, then nothing more; a first
    // read without a whole frame still gets its one empty block.
    FUZZ_CHECK(host.delivered() == held);
    FUZZ_CHECK(host.writes() == std::max<std::int64_t>(1, CeilPieces(held)));
    FUZZ_CHECK(result.import_failed);
  }
  if (steering.refuse_create) {
    FUZZ_CHECK(Blank(result.name));
  } else {
    FUZZ_CHECK(result.name == ExpectedName(host.name()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> image(data, data + size);  // exactly size bytes on the heap
  CheckImage(image);
  return 0;
}
