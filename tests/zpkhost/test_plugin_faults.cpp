#include "test_plugin_faults.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "age/numeric.hpp"
#include "age/translate.hpp"
#include "bytes/byte_fields.hpp"
#include "bytes/le_bytes.hpp"
#include "convert/age_file.hpp"
#include "record/record_header.hpp"

namespace zpktest {
namespace {

namespace age = varlo::age;
namespace rec = varlo::record;

// The faults that look at the file being converted open it a second time.
constexpr bool kReadsTheFile =
#if defined(ZPKTEST_YEAR_CUTOFF) || defined(ZPKTEST_CHANNEL_FLOAT) ||         \
    defined(ZPKTEST_NAN_PAYLOAD) || defined(ZPKTEST_ZERO_SIGN) ||             \
    defined(ZPKTEST_UNPRESCALED_VECTOR) || defined(ZPKTEST_CHANNEL_PERIOD) || \
    defined(ZPKTEST_CHANNEL_LIMIT) || defined(ZPKTEST_ZERO_CHANNELS_CRASH)
    true;
#else
    false;
#endif

std::optional<varlo::AgeFile> current;
std::int64_t next_frame = 0;

[[maybe_unused]] varlo::ByteBuffer HeaderBuffer(std::uint8_t* header) {
  return varlo::ByteBuffer(header, rec::kHeaderSize);
}

// The words of the block the host is about to get, as the file holds them.
[[maybe_unused]] std::vector<std::uint32_t> BlockWords(std::int32_t channels, std::int32_t frames) {
  std::vector<std::uint32_t> words(static_cast<std::size_t>(channels) *
                                   static_cast<std::size_t>(frames));
  if (current && current->ok()) current->ReadWords(next_frame, frames, {}, words);
  return words;
}

[[maybe_unused]] bool IntegerFile() {
  return current && current->ok() && !current->float_samples();
}

}  // namespace

void OnRequest([[maybe_unused]] const std::uint8_t* request) {
#if defined(ZPKTEST_TRIMS_NAMES)
  // Trims the host's file names where they lie, instead of a copy of them.
  const auto count = varlo::load_i32_le(request + 8);
  auto* names =
      reinterpret_cast<char* const*>(static_cast<std::uintptr_t>(varlo::load_u32_le(request + 12)));
  for (std::int32_t i = 0; names != nullptr && i < count; ++i) {
    char* name = names[i];
    if (name == nullptr) continue;
    std::size_t length = std::strlen(name);
    while (length > 0 && name[length - 1] == ' ') name[--length] = '\0';
  }
#endif
#if defined(ZPKTEST_DIRECTORY_SLASH_CRASH)
  // A path joiner that knows only the backslash: for a Directory that ends in a slash it
  // reads through the null pointer its search for a separator gave it.
  const char* directory =
      reinterpret_cast<const char*>(static_cast<std::uintptr_t>(varlo::load_u32_le(request + 4)));
  if (directory != nullptr) {
    std::size_t length = std::strlen(directory);
    while (length > 0 && directory[length - 1] == ' ') --length;
    if (length > 0 && directory[length - 1] == '/') {
      const char* volatile separator = nullptr;
      volatile char first = *separator;
      (void)first;
    }
  }
#endif
}

void OnFileStarting(const std::string& path) {
  if (!kReadsTheFile) return;
  current.reset();
  current.emplace(varlo::AgeFile::Open(path));
#if defined(ZPKTEST_ZERO_CHANNELS_CRASH)
  // Counts the frames before it checks the channel count: a count of 0 divides by zero.
  if (current->header_read() && current->file_size() &&
      *current->file_size() > static_cast<std::int64_t>(age::kHeaderSize)) {
    volatile std::int32_t frame_bytes = 4 * current->channel_count();
    volatile std::int32_t sample_bytes = static_cast<std::int32_t>(*current->file_size()) -
                                         static_cast<std::int32_t>(age::kHeaderSize);
    volatile std::int32_t frames = sample_bytes / frame_bytes;
    (void)frames;
  }
#endif
}

void OnRecordHeader([[maybe_unused]] std::uint8_t* header) {
  next_frame = 0;
  if (!current || !current->ok()) return;
  [[maybe_unused]] const age::HeaderView view = current->header();
#if defined(ZPKTEST_YEAR_CUTOFF)
  // Only two-digit years count from 2000: 100 to 1899 are taken as they stand.
  if (view.year() >= 100 && view.year() < 1900) {
    const std::int32_t start = age::CivilToEpochSeconds(view.year(), view.month(), view.day(),
                                                        view.hour(), view.minute(), view.second());
    varlo::PutInt32(HeaderBuffer(header), rec::kStartTime, start > 0 ? start : 0);
  }
#endif
#if defined(ZPKTEST_CHANNEL_FLOAT)
  // Each channel's word 14 read unsigned, so a negative word becomes a large float.
  for (int channel = 1; channel <= current->channel_count(); ++channel) {
    const auto j = static_cast<std::size_t>(channel);
    varlo::PutFloat32(HeaderBuffer(header), rec::DescriptorOffset(j) + rec::kValue6,
                      static_cast<float>(static_cast<std::uint16_t>(view.channel_word14(j))));
  }
#endif
#if defined(ZPKTEST_NAN_PAYLOAD)
  // Float 540 passed through a float64 on its way to the record: a signalling NaN comes out
  // quiet.
  const std::uint32_t bits = view.block0_float540_bits();
  const bool signalling =
      (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0 && (bits & 0x00400000u) == 0;
  if (signalling)
    varlo::PutInt32(HeaderBuffer(header), rec::kValue972,
                    static_cast<std::int32_t>(bits | 0x00400000u));
#endif
}

void OnSamples([[maybe_unused]] float* block, std::int32_t channels, std::int32_t frames) {
  if (!IntegerFile() || frames <= 0) {
    next_frame += frames > 0 ? frames : 0;
    return;
  }
  [[maybe_unused]] const age::HeaderView view = current->header();
  [[maybe_unused]] const std::vector<std::uint32_t> words = BlockWords(channels, frames);
  [[maybe_unused]] const auto nch = static_cast<std::size_t>(channels);
#if defined(ZPKTEST_ZERO_SIGN)
  // The factor is picked by v >= 0, so a zero word meets the positive factor.
  for (std::size_t i = 0; i < words.size(); ++i)
    if ((words[i] & 0x00FFFFFFu) == 0) block[i] = 0.0f * view.pos_scale(i % nch + 1);
#endif
#if defined(ZPKTEST_UNPRESCALED_VECTOR)
  // The vector loop for factors that cannot be prescaled misses the shift back after the
  // shift left: its whole vectors of eight words come out 256 times too large.
  if (!varlo::convert::MakeFactorPattern(view, nch).prescaled) {
    for (std::size_t i = 0; i < words.size() / 8 * 8; ++i) {
      const auto shifted = static_cast<std::int32_t>(words[i] << 8);
      const std::size_t channel = i % nch + 1;
      block[i] = static_cast<float>(shifted) *
                 (shifted > 0 ? view.pos_scale(channel) : view.neg_scale(channel));
    }
  }
#endif
#if defined(ZPKTEST_CHANNEL_PERIOD)
  // A dispatch table without the period of 13 channels falls back to one of 8 words, so the
  // words take the factors of the wrong channels.
  if (nch == 13) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::size_t channel = i % 8 + 1;
      block[i] = varlo::convert::ScaleSample(static_cast<std::int32_t>(words[i]),
                                             view.pos_scale(channel), view.neg_scale(channel));
    }
  }
#endif
  next_frame += frames;
}

void OnFileDone([[maybe_unused]] const varlo::convert::FileResult& result,
                [[maybe_unused]] varlo::convert::RecordSink& host) {
#if defined(ZPKTEST_CHANNEL_LIMIT)
  // The limit lets a 17th channel through: the file gets a record, without its frames,
  // which the 16-channel piece buffer cannot hold.
  if (current && current->header_read() && current->channel_count() == 17 &&
      result.outcome == varlo::convert::FileOutcome::kBadChannelCount) {
    const age::HeaderView view = current->header();
    rec::HeaderBytes header{};
    age::TranslateHeader(view, header);
    const std::int64_t frames =
        (current->file_size().value_or(0) - static_cast<std::int64_t>(age::kHeaderSize)) / (17 * 4);
    varlo::PutInt32(header, rec::kStartTime, age::StoredStartTime(view));
    varlo::PutInt64(header, rec::kSampleCount, frames > 0 ? frames : 0);
    std::array<char, 512> name;
    name.fill(' ');
    std::array<float, 17> none{};
    if (host.CreateRecord(header.data(), name.data()) == 0) host.WriteSamples(none.data(), 17, 0);
  }
#endif
  current.reset();
}

}  // namespace zpktest
