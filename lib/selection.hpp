// Part of a recording, as every command writes it: channels by number or identifier, and a
// window from one place in the recording to another. One grammar, parsed here only:
//
//   --channels LIST   comma-separated; a plain number is a channel number (1 to the channel
//                     count), "ch" and a number is a channel identifier (ch101: the channel
//                     whose identifier is 101, the name of its CSV column). In the order
//                     given; a channel may be named once.
//   --from P, --to P  a place in the recording, one of
//                       1000                    an integer: a frame number, 0 the first frame
//                       2.5  2.5s  10s  0.000128  seconds from the recording's first frame:
//                                               a number with a decimal point or an "s"
//                       2024-05-01T12:00:02.5Z  a UTC time, ISO 8601, the "Z" optional,
//                                               up to nine decimals
//                     Times fall on frames: a place is the first frame at or after it. The
//                     window holds the frames from --from up to, not including, --to; places
//                     before the first frame are the first frame, places past the end are the
//                     end. A window without frames is an error of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/age_file.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {

struct Position {
  enum class Kind { kFrame, kSeconds, kUtc };
  Kind kind = Kind::kFrame;
  std::int64_t frame = 0;        // kFrame
  std::int64_t nanoseconds = 0;  // kSeconds: from the first frame
  Instant utc;                   // kUtc
  std::string text;              // as written, for messages
};

// Seconds in the grammar's decimal form without the "s": digits with at most one point and
// at most nine decimals ("12", "12.", ".5", "0.000128"), as nanoseconds, exactly; nullopt for
// anything else (a sign, an exponent, a hexadecimal number, "nan", "inf", or more than about
// 292 years).
std::optional<std::int64_t> ParseDecimalSeconds(std::string_view text);

// Parses a place; on failure answers nullopt and says why in `error`.
std::optional<Position> ParsePosition(std::string_view text, std::string& error);

// The first frame at or after the place, for a recording whose first frame is at `start`:
// 0 for places before it, clamped to 2^62 for places far beyond any end.
std::int64_t FrameAtOrAfter(const Position& position, Instant start, Nanos period);

struct ChannelRef {
  bool by_identifier = false;
  int value = 0;  // a channel number, or an identifier
  std::string text;
};

std::optional<std::vector<ChannelRef>> ParseChannelList(std::string_view text, std::string& error);

struct SelectionSpec {
  std::vector<ChannelRef> channels;  // empty: every channel
  std::optional<Position> from;
  std::optional<Position> to;

  bool has_window() const { return from.has_value() || to.has_value(); }
  bool any() const { return !channels.empty() || has_window(); }
};

// A selection made concrete for one recording.
struct Selection {
  std::vector<int> channels;  // 1-based, in output order; every channel without a list
  std::int64_t first_frame = 0;
  std::optional<std::int64_t> end_frame;  // exclusive; nullopt: to the end, unknown yet
};

// A stream's end is known only once it is read: a window of one that then held no frame is
// refused with these words.
inline constexpr std::string_view kStreamWindowWithoutFrames =
    "the window holds no frame of the recording";

// Resolves the spec for the file the reader holds (accepted, rate known). On failure
// answers the reason (a channel it lacks, an empty window) and leaves `out` alone.
std::string ResolveSelection(const SelectionSpec& spec, const AgeFile& file, Selection& out);

}  // namespace varlo::lib
