/*
 * Fills the host's record header from an AGE header and works out when the recording started.
 * TranslateHeader lays down defaults, overwrites the record-level fields and then fills one
 * descriptor per described channel. The start time exists as a true 64-bit count, as that count
 * wrapped to 32 bits, and as the stored form in which negative wrapped values become 0;
 * TranslateHeader returns the wrapped one and leaves storing it to the caller.
 */
#include "age/translate.hpp"

#include <algorithm>
#include <string>

#include "age/numeric.hpp"
#include "record/record_header.hpp"

namespace varlo::age {
namespace {

namespace rec = varlo::record;

// Number fields become IntegerText followed by blanks up to the field's width.
void PutNumberText(ByteBuffer buffer, std::ptrdiff_t offset, std::int32_t width,
                   std::int32_t number) {
  const IntegerTextField text = IntegerText(number);
  PutText(buffer, offset, width, std::string_view(text.data(), text.size()));
}

// The descriptor is the part of the record header cut out for this channel, so the offsets here
// count from its first byte.
void TranslateChannel(const HeaderView& header, std::size_t channel, ByteBuffer descriptor) {
  PutInt16(descriptor, rec::kPresent, -1);
  PutInt16(descriptor, rec::kValue2, 1);
  PutInt16(descriptor, rec::kValue4, 1);
  PutFloat32(descriptor, rec::kValue6, static_cast<float>(header.channel_word14(channel)));
  PutNumberText(descriptor, rec::kChannelIdentifier, rec::kChannelIdentifierWidth,
                header.channel_id_number(channel));
  // Gain code 3 gives 8, packed as 8/1. Codes with table value 0, and those beyond the table, come
  // out as 1/1 because PackGainRatio counts 0 as 1.
  const auto gain = static_cast<float>(GainTable(header.gain_code(channel)));
  PutInt32(descriptor, rec::kGain, static_cast<std::int32_t>(PackGainRatio(gain)));
}

}  // namespace

std::int32_t RecordingStartTime(const HeaderView& header) {
  return CivilToEpochSeconds(RecordingYear(header.year()), header.month(), header.day(),
                             header.hour(), header.minute(), header.second());
}

std::int32_t StoredStartTime(const HeaderView& header) {
  return StoredStartOf(TrueStartSeconds(header));
}

StoredStartRule StoredStartRuleOf(std::int64_t true_start_seconds) {
  const std::int32_t stored = StoredStartOf(true_start_seconds);
  // The two differ only where StoredStartOf replaced a negative value by 0. That covers -1, but
  // also 2147483648, which wraps to a negative number.
  if (stored != static_cast<std::int32_t>(static_cast<std::uint32_t>(true_start_seconds)))
    return StoredStartRule::kNegativeAsZero;
  // A start of 4294967301 is stored as 5 and so is kModulo. A start before 1970 can also land here
  // if it wraps to a positive value.
  return stored == true_start_seconds ? StoredStartRule::kExact : StoredStartRule::kModulo;
}

// The one rule of the record's 32-bit StartTime: the seconds modulo 2^32, 0 where negative.
std::int32_t StoredStartOf(std::int64_t true_start_seconds) {
  const auto modulo = static_cast<std::int32_t>(static_cast<std::uint32_t>(true_start_seconds));
  return modulo > 0 ? modulo : 0;
}

const char* StoredStartRuleText(StoredStartRule rule) {
  switch (rule) {
    case StoredStartRule::kExact:
      return "the start as it is";
    case StoredStartRule::kModulo:
      return "the start modulo 2^32 seconds, which is all 32 bits hold";
    case StoredStartRule::kNegativeAsZero:
      return "0, since the start modulo 2^32 seconds is negative";
  }
  return "";
}

std::int64_t TrueStartSeconds(const HeaderView& header) {
  const std::int64_t days =
      CivilToEpochDays(RecordingYear(header.year()), header.month(), header.day());
  // The sum is done in 64 bits because a year such as 32767 goes far beyond 32-bit seconds. Fields
  // out of range carry over: hour 24 is hour 0 of the next day.
  return days * 86400 + std::int64_t{header.hour()} * 3600 + std::int64_t{header.minute()} * 60 +
         header.second();
}

double RecordingSampleRate(const HeaderView& header) {
  return SampleRateOf(header.interval_code()).value_or(0.0);
}

std::int32_t TranslateHeader(const HeaderView& header, ByteBuffer record_header) {
  // The defaults must go in first, so that the writes below replace them and not the other way
  // round.
  rec::SetHeaderDefaults(record_header);
  PutText(record_header, rec::kTag, rec::kTagWidth, rec::kImportedTag);
  const std::int32_t start = RecordingStartTime(header);

  const std::int8_t channels = header.channel_count();
  PutInt16(record_header, rec::kChannelCount, channels);
  PutFloat64(record_header, rec::kSampleRate, RecordingSampleRate(header));
  PutInt16(record_header, rec::kValue58, 31);
  PutInt16(record_header, rec::kValue60, 0);
  PutNumberText(record_header, rec::kIdentifier, rec::kIdentifierWidth, header.id_number());
  PutInt32(record_header, rec::kValue28, 0);
  // The word is widened with its sign: 0xFFFF is stored as -1 here, while channel 1's identifier
  // text, read from the same bytes, says 65535.
  PutInt32(record_header, rec::kValue952, header.block0_word516());
  PutInt32(record_header, rec::kValue976, header.block0_word518());
  // The two floats change order: the one at 536 goes to kValue956, the one at 532 to kValue964.
  PutFloat64(record_header, rec::kValue956, static_cast<double>(header.block0_float536()));
  PutFloat64(record_header, rec::kValue964, static_cast<double>(header.block0_float532()));
  // The float is copied as its 4 bytes, so a NaN payload reaches the host unchanged.
  PutInt32(record_header, rec::kValue972, static_cast<std::int32_t>(header.block0_float540_bits()));
  PutFloat32(record_header, rec::kValue980, 1.0f);
  PutText(record_header, rec::kHeaderText, rec::kHeaderTextWidth, header.free_text());

  // A count of 0 or less describes no channel, and 17 describes 16. The sign is tested before the
  // cast, since -1 as a size_t would be huge and be limited to 16. The channel count field above
  // keeps the value as read.
  const std::size_t described =
      std::min<std::size_t>(channels > 0 ? static_cast<std::size_t>(channels) : 0, kMaxChannels);
  for (std::size_t channel = 1; channel <= described; ++channel) {
    const auto offset = static_cast<std::size_t>(rec::DescriptorOffset(channel));
    // Stops before a descriptor that would run past a shorter buffer, because subspan requires its
    // range to lie inside the span.
    if (offset + rec::kDescriptorSize > record_header.size()) break;
    TranslateChannel(header, channel, record_header.subspan(offset, rec::kDescriptorSize));
  }
  return start;
}

}  // namespace varlo::age
