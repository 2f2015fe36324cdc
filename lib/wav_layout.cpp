#include "lib/wav_layout.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "bytes/le_bytes.hpp"

namespace varlo::lib {
namespace {

constexpr std::size_t kChunkHeader = 8;  // id, then the payload's size (uint32)
constexpr std::size_t kChunkSizeOffset = 4;
constexpr std::size_t kFormOffset = 0;  // "RIFF" or "RF64", then its size, then "WAVE"
constexpr std::size_t kFormSize = 4;
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFFu;  // an RF64 size that lives in ds64

// ds64 payload
constexpr std::size_t kDs64RiffSize = 0;      // uint64
constexpr std::size_t kDs64DataSize = 8;      // uint64
constexpr std::size_t kDs64SampleCount = 16;  // uint64
constexpr std::size_t kDs64TableLength = 24;  // uint32
constexpr std::size_t kDs64Bytes = 28;

// fmt payload
constexpr std::size_t kFmtFormatTag = 0;       // uint16
constexpr std::size_t kFmtChannels = 2;        // uint16
constexpr std::size_t kFmtSampleRate = 4;      // uint32
constexpr std::size_t kFmtByteRate = 8;        // uint32
constexpr std::size_t kFmtBlockAlign = 12;     // uint16
constexpr std::size_t kFmtBits = 14;           // uint16
constexpr std::size_t kFmtExtensionSize = 16;  // uint16
constexpr std::size_t kFmtValidBits = 18;      // uint16
constexpr std::size_t kFmtChannelMask = 20;    // uint32
constexpr std::size_t kFmtSubFormat = 24;      // GUID
constexpr std::size_t kFmtPlainBytes = 18;     // WAVEFORMATEX with an empty extension
constexpr std::size_t kFmtExtensibleBytes = 40;
// sox reads an extension size once more after the extensible part when the sub-format is
// not PCM, and warns about every float file without one. Two zero bytes at the end of fmt
// answer it; every other reader skips what the extension size does not cover.
constexpr std::size_t kFmtFloatTailBytes = 2;
constexpr std::uint16_t kExtensionBytes = 22;
constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// The sub-format GUID's tail after its first two bytes (the format tag):
// {0000XXXX-0000-0010-8000-00AA00389B71}.
constexpr std::array<std::uint8_t, 14> kGuidTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                    0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Sensors, not loudspeakers: no channel stands for a speaker position.
constexpr std::uint32_t kNoSpeakerPositions = 0;

// bext payload (version 1)
constexpr std::size_t kBextDescription = 0;
constexpr std::size_t kBextDescriptionWidth = 256;
constexpr std::size_t kBextOriginator = 256;
constexpr std::size_t kBextOriginatorWidth = 32;
constexpr std::size_t kBextOriginatorReference = 288;
constexpr std::size_t kBextOriginatorReferenceWidth = 32;
constexpr std::size_t kBextOriginationDate = 320;
constexpr std::size_t kBextOriginationDateWidth = 10;
constexpr std::size_t kBextOriginationTime = 330;
constexpr std::size_t kBextOriginationTimeWidth = 8;
constexpr std::size_t kBextTimeReferenceLow = 338;   // uint32
constexpr std::size_t kBextTimeReferenceHigh = 342;  // uint32
constexpr std::size_t kBextVersion = 346;            // uint16
constexpr std::size_t kBextFixedBytes = 602;         // the coding history follows
constexpr std::uint16_t kBextVersionNumber = 1;

class Bytes {
 public:
  std::size_t size() const { return bytes_.size(); }
  std::uint8_t* at(std::size_t offset) { return bytes_.data() + offset; }
  void Id(const char* four) { bytes_.insert(bytes_.end(), four, four + 4); }
  void U32(std::uint32_t value) {
    const std::size_t at = Grow(4);
    store_u32_le(&bytes_[at], value);
  }
  std::size_t Grow(std::size_t count) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + count, 0);
    return at;
  }
  void Text(std::size_t offset, std::size_t width, const std::string& text) {
    std::copy_n(text.begin(), std::min(width, text.size()),
                bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  // A chunk: its id, its size, the payload `fill` writes at the offset it is given, and a
  // pad byte when the size is odd.
  template <typename Fill>
  void Chunk(const char* id, std::size_t payload, Fill fill) {
    Id(id);
    U32(static_cast<std::uint32_t>(payload));
    const std::size_t at = Grow(payload + (payload & 1));
    fill(at);
  }
  std::vector<std::uint8_t> Take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

std::uint32_t Clamp32(std::uint64_t value) {
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace

int BytesPerSample(WavEncoding encoding) {
  return encoding == WavEncoding::kPcm24 ? 3 : 4;
}

bool UsesExtensible(const WavDescription& description) {
  return description.channels > 2 || description.encoding != WavEncoding::kFloat32;
}

std::vector<std::uint8_t> WavHeader(const WavDescription& d, std::uint64_t data_bytes,
                                    std::uint64_t frames, bool rf64) {
  Bytes b;
  b.Id(rf64 ? "RF64" : "RIFF");
  b.U32(0);  // the form's size, once the length is known
  b.Id("WAVE");

  const std::uint64_t padded_data = data_bytes + (data_bytes & 1);
  b.Chunk(rf64 ? "ds64" : "JUNK", kDs64Bytes, [&](std::size_t) {});
  const std::size_t ds64 = b.size() - kDs64Bytes;

  const bool extensible = UsesExtensible(d);
  const auto sample_bytes = static_cast<std::uint16_t>(BytesPerSample(d.encoding));
  const auto block_align = static_cast<std::uint16_t>(sample_bytes * d.channels);
  const bool is_float = d.encoding == WavEncoding::kFloat32;
  const std::size_t fmt_bytes =
      extensible ? kFmtExtensibleBytes + (is_float ? kFmtFloatTailBytes : 0) : kFmtPlainBytes;
  b.Chunk("fmt ", fmt_bytes, [&](std::size_t at) {
    const std::uint16_t tag = extensible ? kFormatExtensible : is_float ? kFormatFloat : kFormatPcm;
    store_u16_le(b.at(at + kFmtFormatTag), tag);
    store_u16_le(b.at(at + kFmtChannels), static_cast<std::uint16_t>(d.channels));
    store_u32_le(b.at(at + kFmtSampleRate), static_cast<std::uint32_t>(d.sample_rate));
    store_u32_le(b.at(at + kFmtByteRate), static_cast<std::uint32_t>(d.sample_rate) * block_align);
    store_u16_le(b.at(at + kFmtBlockAlign), block_align);
    store_u16_le(b.at(at + kFmtBits), static_cast<std::uint16_t>(8 * sample_bytes));
    if (!extensible) return;  // an empty extension: its size stays 0
    store_u16_le(b.at(at + kFmtExtensionSize), kExtensionBytes);
    store_u16_le(b.at(at + kFmtValidBits), static_cast<std::uint16_t>(8 * sample_bytes));
    store_u32_le(b.at(at + kFmtChannelMask), kNoSpeakerPositions);
    store_u16_le(b.at(at + kFmtSubFormat), is_float ? kFormatFloat : kFormatPcm);
    std::copy(kGuidTail.begin(), kGuidTail.end(), b.at(at + kFmtSubFormat + 2));
  });
  std::size_t fact = 0;
  if (is_float) {
    b.Chunk("fact", 4, [&](std::size_t at) { fact = at; });
    store_u32_le(b.at(fact), rf64 ? kSizeInDs64 : Clamp32(frames));
  }

  // Every chunk even in size, so that no reader has to know about pad bytes (libsndfile's
  // RF64 reader does not): the history ends in a NUL where it would be odd.
  std::string history = d.coding_history;
  if (history.size() % 2 != 0) history += '\0';
  b.Chunk("bext", kBextFixedBytes + history.size(), [&](std::size_t at) {
    b.Text(at + kBextDescription, kBextDescriptionWidth, d.description);
    b.Text(at + kBextOriginator, kBextOriginatorWidth, d.originator);
    b.Text(at + kBextOriginatorReference, kBextOriginatorReferenceWidth, d.originator_reference);
    b.Text(at + kBextOriginationDate, kBextOriginationDateWidth, d.origination_date);
    b.Text(at + kBextOriginationTime, kBextOriginationTimeWidth, d.origination_time);
    store_u32_le(b.at(at + kBextTimeReferenceLow), static_cast<std::uint32_t>(d.time_reference));
    store_u32_le(b.at(at + kBextTimeReferenceHigh),
                 static_cast<std::uint32_t>(d.time_reference >> 32));
    store_u16_le(b.at(at + kBextVersion), kBextVersionNumber);
    b.Text(at + kBextFixedBytes, history.size(), history);
  });

  // INFO texts end in a NUL, two where one would leave the size odd.
  auto info_text_bytes = [](const std::string& text) {
    return (text.size() + 2) & ~std::size_t{1};
  };
  std::size_t info_bytes = 4;
  for (const auto& entry : d.info) info_bytes += kChunkHeader + info_text_bytes(entry.second);
  b.Chunk("LIST", info_bytes, [&](std::size_t at) {
    std::copy_n("INFO", 4, b.at(at));
    std::size_t p = at + 4;
    for (const auto& [id, text] : d.info) {
      std::copy_n(id.data(), 4, b.at(p));
      store_u32_le(b.at(p + kChunkSizeOffset), static_cast<std::uint32_t>(info_text_bytes(text)));
      b.Text(p + kChunkHeader, text.size(), text);
      p += kChunkHeader + info_text_bytes(text);
    }
  });

  b.Id("data");
  b.U32(rf64 ? kSizeInDs64 : Clamp32(data_bytes));

  const std::uint64_t form_size = b.size() - kChunkHeader + padded_data;
  store_u32_le(b.at(kFormOffset + kFormSize), rf64 ? kSizeInDs64 : Clamp32(form_size));
  if (rf64) {
    store_u64_le(b.at(ds64 + kDs64RiffSize), form_size);
    store_u64_le(b.at(ds64 + kDs64DataSize), data_bytes);
    store_u64_le(b.at(ds64 + kDs64SampleCount), frames);
    store_u32_le(b.at(ds64 + kDs64TableLength), 0);
  }
  return b.Take();
}

}  // namespace varlo::lib
