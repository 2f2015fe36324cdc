// The reader on an arbitrary file image, served from an exact-size heap copy so that the
// address sanitizer sees any read past its end, through one of four sources: the image as a
// file, a file whose size claims more than it holds (it shrank after it was measured), a
// stream, and a file whose size cannot be taken. Up to eight reads of any window and any
// selection follow on the one reader, each into a buffer of exact size. Every answer is
// checked against what the image itself says: the inspection's outcome and counts, each
// read's frames and status, every value by the per-sample rule (or the stored bits), and
// that nothing is written after the frames returned. The input's layout is in
// reader_input.hpp.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "age/age_header.hpp"
#include "bytes/le_bytes.hpp"
#include "convert/age_file.hpp"
#include "convert/byte_source.hpp"
#include "convert/sample_scale.hpp"
#include "fuzz_check.hpp"
#include "reader_input.hpp"
#include "record/record_header.hpp"

namespace {

using namespace varlo;
using convert::FileOutcome;
using convert::ReadStatus;
using fuzz::BufferShape;
using fuzz::SourceShape;

constexpr std::uint32_t kUntouched = 0xEEEEEEEEu;
// Requests for more words than this get a small buffer, and so are refused as too large.
constexpr std::size_t kMaxBufferWords = std::size_t{1} << 15;
constexpr std::size_t kSmallBufferWords = 64;
constexpr std::int64_t kHeader = age::kHeaderSize;

class FuzzSource final : public convert::ByteSource {
 public:
  FuzzSource(std::span<const std::uint8_t> image, SourceShape shape, std::uint16_t extra)
      : memory_(image), shape_(shape), size_(static_cast<std::int64_t>(image.size())) {
    if (shape == SourceShape::kShrunk) size_ += extra;
  }
  std::size_t Read(std::span<std::uint8_t> buffer) override { return memory_.Read(buffer); }
  std::optional<std::int64_t> Size() override {
    FUZZ_CHECK(shape_ != SourceShape::kStream);  // a stream's size is never asked
    if (shape_ == SourceShape::kNoSize) return std::nullopt;
    return size_;
  }
  convert::SourceKind kind() const override {
    return shape_ == SourceShape::kStream ? convert::SourceKind::kStream
                                          : convert::SourceKind::kRegular;
  }
  bool Seek(std::int64_t offset) override {
    return shape_ != SourceShape::kStream && memory_.Seek(offset);
  }

 private:
  convert::MemorySource memory_;
  SourceShape shape_;
  std::int64_t size_;
};

// What the image and its source say the reader must find.
struct Model {
  std::span<const std::uint8_t> image;
  SourceShape shape = SourceShape::kExact;
  FileOutcome outcome = FileOutcome::kOpened;
  int nch = 0;
  std::int64_t frame_bytes = 0;
  std::optional<std::int64_t> size;    // what the source claims
  std::optional<std::int64_t> frames;  // counted from the claimed size
  std::int64_t trailing = 0;
  std::int64_t held = 0;             // whole frames the image really holds
  std::int64_t stream_position = 0;  // bytes a stream has handed over
};

Model Expect(std::span<const std::uint8_t> image, SourceShape shape, std::uint16_t extra) {
  Model m;
  m.image = image;
  m.shape = shape;
  const auto bytes = static_cast<std::int64_t>(image.size());
  if (shape == SourceShape::kExact) m.size = bytes;
  if (shape == SourceShape::kShrunk) m.size = bytes + extra;
  if (shape == SourceShape::kNoSize) {
    m.outcome = FileOutcome::kSizeUnknown;  // asked before the header is read
    return m;
  }
  if (bytes < kHeader) {
    m.outcome = FileOutcome::kShorterThanHeader;
    return m;
  }
  m.stream_position = kHeader;
  m.nch = static_cast<std::int8_t>(image[age::kChannelCount]);
  const int interval = static_cast<std::int8_t>(image[age::kIntervalCode]);
  const bool channels_ok = m.nch >= 1 && m.nch <= 16;
  if (channels_ok) {
    m.frame_bytes = 4 * std::int64_t{m.nch};
    m.held = (bytes - kHeader) / m.frame_bytes;
    if (m.size) {
      m.frames = std::max<std::int64_t>(0, *m.size - kHeader) / m.frame_bytes;
      m.trailing = std::max<std::int64_t>(0, *m.size - kHeader) % m.frame_bytes;
    }
  }
  if (!channels_ok) {
    m.outcome = FileOutcome::kBadChannelCount;
  } else if (interval < -2 || interval > 5) {
    m.outcome = FileOutcome::kBadIntervalCode;
  }
  return m;
}

void CheckInspection(const convert::AgeFile& file, const Model& m) {
  FUZZ_CHECK(file.outcome() == m.outcome);
  FUZZ_CHECK(file.ok() == (m.outcome == FileOutcome::kOpened));
  FUZZ_CHECK(convert::IsRefusal(file.outcome()) == !file.ok());
  FUZZ_CHECK(!file.reason().empty());
  const bool header_read = m.shape != SourceShape::kNoSize && m.image.size() >= age::kHeaderSize;
  FUZZ_CHECK(file.header_read() == header_read);
  FUZZ_CHECK(file.file_size() == m.size);
  FUZZ_CHECK(file.frames() == m.frames);
  FUZZ_CHECK(file.trailing_bytes() == m.trailing);
  // The header's fields mean something only once all of it was read.
  if (header_read) {
    FUZZ_CHECK(file.channels().size() == static_cast<std::size_t>(std::clamp(m.nch, 0, 16)));
  }
  if (file.ok() && m.frames) {
    const record::HeaderBytes header = file.RecordHeader();
    FUZZ_CHECK(static_cast<std::int64_t>(load_u64_le(&header[record::kSampleCount])) == *m.frames);
  }
}

struct Outcome {
  std::int64_t frames = 0;
  ReadStatus status = ReadStatus::kComplete;
  std::int64_t part_frame_bytes = 0;  // stored bytes that may follow the frames returned
};

// The frames and status the read must give; advances a stream's position as the read does.
Outcome Predict(Model& m, std::int64_t first, std::int64_t count, const std::vector<int>& selection,
                std::size_t buffer_words) {
  if (m.outcome != FileOutcome::kOpened) return {0, ReadStatus::kNotOpened, 0};
  const std::size_t k = selection.empty() ? static_cast<std::size_t>(m.nch) : selection.size();
  const bool bad_channel =
      std::any_of(selection.begin(), selection.end(), [&](int c) { return c < 1 || c > m.nch; });
  if (first < 0 || count < 0 || bad_channel ||
      static_cast<std::uint64_t>(count) > buffer_words / k) {
    return {0, ReadStatus::kBadRequest, 0};
  }
  if (m.shape == SourceShape::kStream) {
    if (count == 0) return {0, ReadStatus::kComplete, 0};
    if (first > (std::numeric_limits<std::int64_t>::max() - kHeader) / m.frame_bytes ||
        kHeader + first * m.frame_bytes != m.stream_position) {
      return {0, ReadStatus::kNotSeekable, 0};
    }
    const std::int64_t left = static_cast<std::int64_t>(m.image.size()) - m.stream_position;
    const std::int64_t arrive = std::min(count, left / m.frame_bytes);
    m.stream_position += std::min(left, count * m.frame_bytes);
    return {arrive, arrive < count ? ReadStatus::kPastEnd : ReadStatus::kComplete, 0};
  }
  const std::int64_t wanted = std::clamp<std::int64_t>(*m.frames - first, 0, count);
  const ReadStatus unless_short = wanted < count ? ReadStatus::kPastEnd : ReadStatus::kComplete;
  if (wanted == 0) return {0, unless_short, 0};
  const std::int64_t arrive = std::clamp<std::int64_t>(m.held - first, 0, wanted);
  if (arrive == wanted) return {arrive, unless_short, 0};
  // Every channel in order is read straight into the buffer, so the stored bytes of the
  // part frame the image ends with may follow the frames that arrived.
  bool in_order = selection.empty();
  if (selection.size() == static_cast<std::size_t>(m.nch)) {
    in_order = true;
    for (std::size_t j = 0; j < selection.size(); ++j) {
      in_order = in_order && selection[j] == static_cast<int>(j) + 1;
    }
  }
  const std::int64_t after =
      static_cast<std::int64_t>(m.image.size()) - kHeader - (first + arrive) * m.frame_bytes;
  const std::int64_t part = in_order && after > 0 && after < m.frame_bytes ? after : 0;
  return {arrive, ReadStatus::kFileShrank, part};
}

std::uint32_t StoredWord(const Model& m, std::int64_t frame, int channel) {
  const auto offset =
      static_cast<std::size_t>(kHeader + frame * m.frame_bytes + 4 * std::int64_t{channel - 1});
  FUZZ_CHECK(offset + 4 <= m.image.size());  // only bytes the image holds may arrive
  return load_u32_le(&m.image[offset]);
}

void CheckValues(const Model& m, bool raw, std::int64_t first, const std::vector<int>& selection,
                 const Outcome& want, std::span<const std::uint32_t> got) {
  const age::HeaderView header(m.image.first<age::kHeaderSize>());
  const std::size_t k = selection.empty() ? static_cast<std::size_t>(m.nch) : selection.size();
  const std::size_t words = static_cast<std::size_t>(want.frames) * k;
  for (std::size_t i = 0; i < words; ++i) {
    const std::int64_t frame = first + static_cast<std::int64_t>(i / k);
    const int channel = selection.empty() ? static_cast<int>(i % k) + 1 : selection[i % k];
    const std::uint32_t word = StoredWord(m, frame, channel);
    const auto c = static_cast<std::size_t>(channel);
    const std::uint32_t expected =
        raw ? word
            : std::bit_cast<std::uint32_t>(convert::ScaleSample(
                  static_cast<std::int32_t>(word), header.pos_scale(c), header.neg_scale(c)));
    FUZZ_CHECK(got[i] == expected);
  }
  // After them, nothing but the part frame's stored bytes where the model allows them.
  const auto part = static_cast<std::size_t>(want.part_frame_bytes);
  const std::size_t part_offset =
      part > 0 ? static_cast<std::size_t>(kHeader + (first + want.frames) * m.frame_bytes) : 0;
  for (std::size_t w = words; w < got.size(); ++w) {
    if (got[w] == kUntouched) continue;
    for (std::size_t b = 0; b < 4; ++b) {
      const auto byte = static_cast<std::uint8_t>(got[w] >> (8 * b));  // the bytes in memory order
      const std::size_t at = 4 * (w - words) + b;
      FUZZ_CHECK(byte == 0xEE || (at < part && byte == m.image[part_offset + at]));
    }
  }
}

std::size_t BufferWords(std::int64_t count, std::size_t k, BufferShape shape) {
  const std::size_t asked = count >= 0 && static_cast<std::uint64_t>(count) <= kMaxBufferWords / k
                                ? static_cast<std::size_t>(count) * k
                                : kSmallBufferWords;
  switch (shape) {
    case BufferShape::kExact:
      return asked;
    case BufferShape::kOneShort:
      return asked > 0 ? asked - 1 : 0;
    case BufferShape::kRoomy:
      return asked + 3;
    case BufferShape::kNone:
      return 0;
  }
  return 0;
}

void CheckInput(const fuzz::ReaderInput& input) {
  Model m = Expect(input.image, input.source, input.claimed_extra);
  const std::vector<convert::KernelPath> paths = convert::AvailableKernelPaths();
  const convert::KernelPath kernel = paths[input.kernel % paths.size()];
  FuzzSource source(input.image, input.source, input.claimed_extra);
  convert::AgeFile file = convert::AgeFile::Inspect(source, {kernel});
  CheckInspection(file, m);
  const bool raw = input.words || (file.header_read() && file.float_samples());

  for (const fuzz::ReadSpec& spec : input.reads) {
    std::vector<int> selection;
    for (std::size_t j = 0; j < spec.selection_length; ++j) {
      selection.push_back(fuzz::ChannelFromByte(input.channels[j], m.nch));
    }
    const std::int64_t first = fuzz::Widen(spec.first);
    const std::int64_t count = fuzz::Widen(spec.count);
    const std::size_t k =
        selection.empty() ? static_cast<std::size_t>(std::clamp(m.nch, 1, 16)) : selection.size();
    const std::size_t size = BufferWords(count, k, spec.buffer);
    const Outcome want = Predict(m, first, count, selection, size);

    // Exactly `size` words on the heap, so that a write past them is an overrun.
    std::vector<std::uint32_t> got(size, kUntouched);
    convert::ReadResult result;
    if (input.words) {
      result = file.ReadWords(first, count, selection, got);
    } else {
      std::vector<float> values(size, std::bit_cast<float>(kUntouched));
      result = file.Read(first, count, selection, values);
      std::transform(values.begin(), values.end(), got.begin(),
                     [](float v) { return std::bit_cast<std::uint32_t>(v); });
    }
    FUZZ_CHECK(result.frames == want.frames);
    FUZZ_CHECK(result.status == want.status);
    FUZZ_CHECK(result.error.empty());
    FUZZ_CHECK(result.complete() == (want.status == ReadStatus::kComplete));
    if (m.outcome == FileOutcome::kOpened) {
      CheckValues(m, raw, first, selection, want, got);
    } else {
      FUZZ_CHECK(
          std::all_of(got.begin(), got.end(), [](std::uint32_t w) { return w == kUntouched; }));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The image is copied out of the input into exactly its own bytes on the heap.
  CheckInput(fuzz::DecodeReaderInput(std::span(data, size)));
  return 0;
}
