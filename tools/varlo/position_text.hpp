// A point in a recording as the tool's options take it, in one of three forms:
//   2024-05-01T12:00:05.25Z   a UTC time (decimals of the second and the Z optional)
//   12.5  12s  12.5s          seconds from the recording's start (a point or an s)
//   1000                      a frame number, from 0 (digits alone)
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "time_text.hpp"

namespace varlo::cli {

struct Position {
  enum class Kind { kUtc, kSeconds, kFrame };
  Kind kind = Kind::kUtc;
  Micros utc = 0;          // kUtc
  Micros from_start = 0;   // kSeconds
  std::int64_t frame = 0;  // kFrame
};

std::optional<Position> ParsePosition(std::string_view text);

// The UTC time of the position in a recording that starts at `start` with frames
// `interval` apart.
Micros ResolvePosition(const Position& position, Micros start, Micros interval);

// What ParsePosition takes, for option help and error messages.
inline constexpr char kPositionForms[] =
    "a UTC time (2024-05-01T12:00:05.25Z), seconds from the start (12.5 or 12s) or a frame "
    "number (1000)";

}  // namespace varlo::cli
