// Time as every front-end reads and writes it. A moment is an Instant: whole seconds since
// 1970 and the nanoseconds into that second, so that every year a header can name is exact.
// A length is a count of nanoseconds. Every interval of the recorder is a whole number of
// nanoseconds (128000 at 7812.5 samples per second) and a header's start a whole second, so
// every frame's time, every end, gap and overlap is exact, with no rounding.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varlo::lib {

using Nanos = std::int64_t;  // a length of time, up to about 292 years either way
inline constexpr Nanos kNanosPerSecond = 1'000'000'000;
// A length between any two moments a header can name, centuries apart included, and sums
// of such lengths: 64 bits of nanoseconds hold only about 292 years.
__extension__ typedef __int128 LongNanos;

// A moment in UTC for any year; before 1970 the seconds are negative and the nanoseconds
// still count forward, 0 to 999999999.
struct Instant {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;

  friend auto operator<=>(const Instant&, const Instant&) = default;
};

// The moment `nanoseconds` (of any sign) after `from`.
Instant AddNanoseconds(Instant from, Nanos nanoseconds);
// Nanoseconds from `from` to `to`; nullopt when the difference passes 64 bits.
std::optional<Nanos> NanosecondsBetween(Instant from, Instant to);
// The same for moments of any distance.
LongNanos Between(Instant from, Instant to);
// Nanoseconds since 1970 in 64 bits: 1677-09-21 to 2262-04-11; nullopt outside.
std::optional<Nanos> EpochNanoseconds(Instant instant);

// The double nearest to the exact number of seconds, as JSON and pictures take them.
double Seconds(LongNanos length);
double SecondsSinceEpoch(Instant instant);

// The interval between frames for an interval code, from the recorder's table; nullopt for a
// code outside it.
std::optional<Nanos> FramePeriod(int interval_code);
// The moment of frame `frame` of a recording whose first frame is at `start`, exactly, for
// any frame number.
Instant FrameTime(Instant start, std::int64_t frame, Nanos period);
// The time `frames` frames take; nullopt beyond what Nanos counts.
std::optional<Nanos> FramesLength(std::int64_t frames, Nanos period);

// The fewest decimals of a second (at most 9) that show every multiple of the period
// exactly: 6 at 7812.5 samples per second, 3 at 1000.
int DecimalsForPeriod(Nanos period);
// Listings show at least milliseconds, so that the columns of files of different rates read
// alike: 3 for 1000 samples per second and slower, 4 at 2000, 5 at 4000, 6 at 7812.5.
int ListingDecimals(Nanos period);

// "YYYY-MM-DDTHH:MM:SS[.f...]" with an optional "Z" (the time is UTC either way), a blank or
// "t" allowed for the "T", up to nine decimals, years 0000 to 9999, every field a real date
// and time of day.
std::optional<Instant> ParseIsoInstant(std::string_view text);
// "YYYY-MM-DDTHH:MM:SS.fffZ" with exactly `decimals` digits of the second (0 to 9; none and no
// point for 0), for any year.
std::string FormatIsoInstant(Instant instant, int decimals);
// "h:mm:ss.fff" rounded to the millisecond, as many hours as needed ("26:00:00.000"); a
// negative length gets a leading '-'.
std::string ClockDuration(LongNanos length);

// The calendar fields of a moment's second, as a header stores them.
struct CivilTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
CivilTime CivilOf(std::int64_t epoch_seconds);

}  // namespace varlo::lib
