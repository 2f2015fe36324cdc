// Times and lengths of recordings as people and programs read them. Every sample interval
// of the recorder is a whole number of microseconds (128 at 7812.5 samples per second), and
// a header's start is a whole second, so every frame's time is an exact count of
// microseconds since 1970: ends, gaps and overlaps come out exact, with no rounding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace varlo::lib {

using Micros = std::int64_t;  // microseconds, since 1970-01-01T00:00:00Z for a time
inline constexpr Micros kMicrosPerSecond = 1'000'000;

// The interval between frames; nullopt for a code outside the recorder's table.
std::optional<Micros> SampleIntervalMicros(int interval_code);

// The time `frames` frames take, and the end of a recording of them that starts at `start`;
// nullopt only for sizes no file system holds, beyond what Micros counts.
std::optional<Micros> FramesLength(std::int64_t frames, Micros interval);
std::optional<Micros> EndTime(Micros start, std::int64_t frames, Micros interval);

// Decimals of a second that show every frame time of that interval (above 0) exactly, by
// the one rule of DecimalsForPeriod, but never fewer than 3: 3 for 1000 samples per second
// and slower, 4 at 2000, 5 at 4000, 6 at 7812.5.
int DecimalsFor(Micros interval);

// "2024-05-01T12:00:00.000Z" with `decimals` (0 to 6) digits after the second.
std::string IsoTimeMicros(Micros time, int decimals);

// "h:mm:ss.fff" rounded to the millisecond, hours as many as needed ("26:00:00.000");
// a negative length gets a leading '-'.
std::string ClockDuration(Micros length);

inline double Seconds(Micros micros) {
  return static_cast<double>(micros) / static_cast<double>(kMicrosPerSecond);
}

}  // namespace varlo::lib
