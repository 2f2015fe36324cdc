// A place in a recording (selection.hpp's one grammar) as the pictures place it: a UTC time
// in microseconds.
#pragma once

#include "lib/selection.hpp"
#include "lib/time_text.hpp"

namespace varlo::lib {

// The UTC time of the place in a recording that starts at `start` with frames `interval`
// apart; the earliest or the latest Micros for a place beyond them (a frame number far past
// any recording's end), never a wrapped one.
Micros ResolvePosition(const Position& position, Micros start, Micros interval);

// What ParsePosition takes, for option help and error messages.
inline constexpr char kPositionForms[] =
    "a UTC time (2024-05-01T12:00:05.25Z), seconds from the start (12.5 or 12s) or a frame "
    "number (1000)";

}  // namespace varlo::lib
