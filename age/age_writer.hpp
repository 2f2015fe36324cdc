// Writing AGE headers: the recorder's side of the layout, used by the file generator, the
// tests, the benchmarks and the validator to make files whose content is known.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "age/age_header.hpp"

namespace varlo::age {

struct ChannelSpec {
  std::uint8_t gain_code = 1;
  std::uint16_t id_number = 0;
  std::int16_t word14 = 0;
  float pos_scale = 1.0f;
  float neg_scale = 1.0f;
};

struct HeaderSpec {
  std::int16_t year = 2024;  // stored as given; the reader adds 2000 below 1900
  std::int16_t month = 1;
  std::int16_t day = 1;
  std::int16_t hour = 0;
  std::int16_t minute = 0;
  std::int16_t second = 0;
  std::int8_t interval_code = 1;  // 1 ms, 1000 samples per second
  std::int8_t channel_count = 1;
  std::uint8_t sample_format = 0;  // 0xFF for float samples
  std::uint16_t id_number = 0;
  std::string free_text;  // cut or blank-padded to 48 characters
  std::int16_t block0_word518 = 0;
  float block0_float532 = 0.0f;
  float block0_float536 = 0.0f;
  float block0_float540 = 0.0f;
  std::array<ChannelSpec, kMaxChannels> channels{};
};

// The 2048 header bytes for the description; reserved bytes are zero.
HeaderBytes EncodeHeader(const HeaderSpec& spec);

// The interval code whose rate is the given samples per second, or nullopt.
std::optional<std::int8_t> IntervalCodeForRate(double samples_per_second);
// Every rate of the interval table once, slowest first: the rates the recorder writes.
std::vector<double> RecorderRates();

}  // namespace varlo::age
