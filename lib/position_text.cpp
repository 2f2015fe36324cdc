#include "lib/position_text.hpp"

#include <algorithm>
#include <limits>

namespace varlo::lib {

Micros ResolvePosition(const Position& position, Micros start, Micros interval) {
  // A frame number or a year far enough out passes 64 bits in microseconds.
  __extension__ typedef __int128 Wide;
  Wide at = start;
  switch (position.kind) {
    case Position::Kind::kUtc:
      at = Wide{position.utc.seconds} * kMicrosPerSecond + position.utc.nanoseconds / 1000;
      break;
    case Position::Kind::kSeconds:
      at = Wide{start} + position.nanoseconds / 1000;
      break;
    case Position::Kind::kFrame:
      at = Wide{start} + Wide{position.frame} * interval;
      break;
  }
  return static_cast<Micros>(
      std::clamp<Wide>(at, std::numeric_limits<Micros>::min(), std::numeric_limits<Micros>::max()));
}

}  // namespace varlo::lib
