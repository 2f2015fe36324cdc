/*
 * Turns a position into a moment: a UTC position ignores the recording's start, while seconds and
 * frames are counted from it.
 */
#include "lib/position_text.hpp"

namespace varlo::lib {

Instant ResolvePosition(const Position& position, Instant start, Nanos period) {
  switch (position.kind) {
    case Position::Kind::kUtc:
      return position.utc;
    case Position::Kind::kSeconds:
      return AddNanoseconds(start, position.nanoseconds);
    case Position::Kind::kFrame:
      return FrameTime(start, position.frame, period);
  }
  return start;
}

}  // namespace varlo::lib
