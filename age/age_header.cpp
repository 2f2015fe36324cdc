/*
 * Decodes the coded fields of an AGE header and decides whether the header can be translated. The
 * table lookups check a code before indexing, so SampleRateOf gets its range check from
 * IntervalTable. FindHeaderFault tests against the same limits that the range texts print, which
 * keeps the messages in step with the checks.
 */
#include "age/age_header.hpp"

namespace varlo::age {
namespace {

std::string RangeText(int low, int high, std::string_view between) {
  return std::to_string(low) + std::string(between) + std::to_string(high);
}

}  // namespace

std::string ChannelRangeText(std::string_view between) {
  return RangeText(kMinChannels, static_cast<int>(kMaxChannels), between);
}

std::string IntervalCodeRangeText(std::string_view between) {
  return RangeText(kMinIntervalCode, kMaxIntervalCode, between);
}

std::optional<double> IntervalTable(int interval_code) {
  if (!IntervalCodeInRange(interval_code)) return std::nullopt;
  // Codes start at -2, so code -2 reads entry 0 (0.128 ms) and code 5 reads entry 7.
  return kIntervalTable[static_cast<std::size_t>(interval_code - kMinIntervalCode)];
}

std::optional<double> SampleRateOf(int interval_code) {
  const std::optional<double> interval_ms = IntervalTable(interval_code);
  if (!interval_ms) return std::nullopt;
  // Code 1 gives 1000 / 1 = 1000, code -2 gives 1000 / 0.128 = 7812.5.
  return 1000.0 / *interval_ms;
}

std::int32_t GainTable(unsigned gain_code) {
  return gain_code < kGainTable.size() ? kGainTable[gain_code] : 0;
}

HeaderFault FindHeaderFault(const HeaderView& header) {
  if (!ChannelCountInRange(header.channel_count())) return HeaderFault::kBadChannelCount;
  if (!IntervalCodeInRange(header.interval_code())) return HeaderFault::kBadIntervalCode;
  return HeaderFault::kNone;
}

std::string HeaderFaultText(HeaderFault fault, const HeaderView& header) {
  switch (fault) {
    case HeaderFault::kNone:
      return {};
    case HeaderFault::kBadChannelCount:
      return "channel count " + std::to_string(header.channel_count()) + " is outside " +
             ChannelRangeText();
    case HeaderFault::kBadIntervalCode:
      return "interval code " + std::to_string(header.interval_code()) + " is outside " +
             IntervalCodeRangeText();
  }
  return {};
}

}  // namespace varlo::age
