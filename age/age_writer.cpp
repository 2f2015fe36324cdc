/*
 * Builds AGE header bytes from a HeaderSpec and maps between interval codes and sample rates.
 * EncodeHeader stores the channel count and interval code without a range check, so it can also
 * build headers that FindHeaderFault refuses.
 */
#include "age/age_writer.hpp"

#include <algorithm>

namespace varlo::age {
namespace {

void Put16(HeaderBytes& bytes, std::size_t offset, std::int32_t value) {
  // The cast keeps the low 16 bits: -1 becomes 0xFFFF, and an unsigned id such as 65535 passes
  // through the int32 unchanged.
  store_u16_le(&bytes[offset], static_cast<std::uint16_t>(value));
}

}  // namespace

HeaderBytes EncodeHeader(const HeaderSpec& spec) {
  HeaderBytes bytes{};
  Put16(bytes, kDay, spec.day);
  Put16(bytes, kMonth, spec.month);
  Put16(bytes, kYear, spec.year);
  Put16(bytes, kHour, spec.hour);
  Put16(bytes, kMinute, spec.minute);
  Put16(bytes, kSecond, spec.second);
  bytes[kIntervalCode] = static_cast<std::uint8_t>(spec.interval_code);
  bytes[kChannelCount] = static_cast<std::uint8_t>(spec.channel_count);
  bytes[kSampleFormat] = spec.sample_format;
  Put16(bytes, kIdNumber, spec.id_number);
  // Blanks go in first, so a text shorter than the field leaves its tail padded.
  std::fill_n(&bytes[kFreeText], kFreeTextWidth, static_cast<std::uint8_t>(' '));
  std::copy_n(spec.free_text.begin(), std::min(spec.free_text.size(), kFreeTextWidth),
              &bytes[kFreeText]);
  // All sixteen blocks are written, whatever channel_count says.
  for (std::size_t k = 0; k < kMaxChannels; ++k) {
    const ChannelSpec& channel = spec.channels[k];
    const std::size_t block = kChannelBlocks + kChannelBlockSize * k;
    bytes[block + kGainCode] = channel.gain_code;
    // For k = 0 this is offset 516, the bytes that block0_word516 reads as signed.
    Put16(bytes, block + kChannelIdNumber, channel.id_number);
    Put16(bytes, block + kChannelWord14, channel.word14);
    store_f32_le(&bytes[block + kPosScale], channel.pos_scale);
    store_f32_le(&bytes[block + kNegScale], channel.neg_scale);
  }
  // These share bytes with channel block 0 and are written after it on purpose.
  Put16(bytes, kBlock0Word518, spec.block0_word518);
  store_f32_le(&bytes[kBlock0Float532], spec.block0_float532);
  store_f32_le(&bytes[kBlock0Float536], spec.block0_float536);
  store_f32_le(&bytes[kBlock0Float540], spec.block0_float540);
  return bytes;
}

std::optional<std::int8_t> IntervalCodeForRate(double samples_per_second) {
  for (int code = kMinIntervalCode; code <= kMaxIntervalCode; ++code) {
    // The match is exact: 7812.5 finds code -2, 7812 finds nothing. Codes -1 and 5 both give 4000,
    // and the ascending search answers -1.
    if (SampleRateOf(code) == samples_per_second) return static_cast<std::int8_t>(code);
  }
  return std::nullopt;
}

std::vector<double> RecorderRates() {
  std::vector<double> rates;
  for (int code = kMinIntervalCode; code <= kMaxIntervalCode; ++code)
    rates.push_back(*SampleRateOf(code));
  std::sort(rates.begin(), rates.end());
  // unique drops only neighbours, hence the sort before it; the eight codes give seven rates.
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  return rates;
}

}  // namespace varlo::age
