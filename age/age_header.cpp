#include "age/age_header.hpp"

namespace varlo::age {

std::optional<double> IntervalTable(int interval_code) {
  if (interval_code < kMinIntervalCode || interval_code > kMaxIntervalCode) return std::nullopt;
  return kIntervalTable[static_cast<std::size_t>(interval_code - kMinIntervalCode)];
}

std::int32_t GainTable(unsigned gain_code) {
  return gain_code < kGainTable.size() ? kGainTable[gain_code] : 0;
}

HeaderFault FindHeaderFault(const HeaderView& header) {
  const int channels = header.channel_count();
  if (channels < 1 || channels > static_cast<int>(kMaxChannels))
    return HeaderFault::kBadChannelCount;
  if (!IntervalTable(header.interval_code())) return HeaderFault::kBadIntervalCode;
  return HeaderFault::kNone;
}

std::string HeaderFaultText(HeaderFault fault, const HeaderView& header) {
  switch (fault) {
    case HeaderFault::kNone:
      return {};
    case HeaderFault::kBadChannelCount:
      return "channel count " + std::to_string(header.channel_count()) + " is outside 1..16";
    case HeaderFault::kBadIntervalCode:
      return "interval code " + std::to_string(header.interval_code()) + " is outside -2..5";
  }
  return {};
}

}  // namespace varlo::age
