// A place in a recording (selection.hpp's one grammar) as the pictures place it: a moment.
#pragma once

#include "lib/selection.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {

// The moment of the place in a recording whose first frame is at `start`, frames `period`
// apart; exact for any frame number, however far past any recording's end.
Instant ResolvePosition(const Position& position, Instant start, Nanos period);

// What ParsePosition takes, for option help and error messages.
inline constexpr char kPositionForms[] =
    "a UTC time (2024-05-01T12:00:05.25Z), seconds from the start (12.5 or 12s) or a frame "
    "number (1000)";

}  // namespace varlo::lib
