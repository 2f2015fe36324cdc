#include "age/age_header.hpp"

namespace varlo::age {

std::optional<double> IntervalTable(int interval_code) {
  if (interval_code < kMinIntervalCode || interval_code > kMaxIntervalCode) return std::nullopt;
  return kIntervalTable[static_cast<std::size_t>(interval_code - kMinIntervalCode)];
}

std::int32_t GainTable(unsigned gain_code) {
  return gain_code < kGainTable.size() ? kGainTable[gain_code] : 0;
}

std::optional<std::string> UntranslatableReason(const HeaderView& header) {
  const int channels = header.channel_count();
  if (channels < 1 || channels > static_cast<int>(kMaxChannels)) {
    return "channel count " + std::to_string(channels) + " is outside 1..16";
  }
  const int interval = header.interval_code();
  if (!IntervalTable(interval)) {
    return "interval code " + std::to_string(interval) + " is outside -2..5";
  }
  return std::nullopt;
}

}  // namespace varlo::age
