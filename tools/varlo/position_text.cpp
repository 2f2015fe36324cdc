/*
 * Turns a parsed position into an absolute time in microseconds; a frame number counts intervals
 * from the start, so frame 0 is the start itself.
 */
#include "position_text.hpp"

namespace varlo::cli {

Micros ResolvePosition(const Position& position, Micros start, Micros interval) {
  switch (position.kind) {
    case Position::Kind::kUtc:
      return position.utc.seconds * kMicrosPerSecond + position.utc.nanoseconds / 1000;
    case Position::Kind::kSeconds:
      return start + position.nanoseconds / 1000;
    case Position::Kind::kFrame:
      return start + position.frame * interval;
  }
  return start;
}

}  // namespace varlo::cli
