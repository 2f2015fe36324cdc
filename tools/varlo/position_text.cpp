#include "position_text.hpp"

#include <charconv>

namespace varlo::cli {
namespace {

bool AllDigits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::optional<Position> ParsePosition(std::string_view text) {
  Position position;
  if (AllDigits(text)) {
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), position.frame);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    position.kind = Position::Kind::kFrame;
    return position;
  }
  if (text.size() >= 10 && text[4] == '-') {
    const std::optional<Micros> utc = ParseIsoTimeMicros(text);
    if (!utc) return std::nullopt;
    position.utc = *utc;
    return position;
  }
  std::string_view number = text;
  if (!number.empty() && number.back() == 's') number.remove_suffix(1);
  // Digits with at most one point; from_chars alone would also take signs, exponents and
  // "inf", which no one means by a point in a recording.
  const std::size_t point = number.find('.');
  const std::string_view whole = number.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view("0") : number.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || (!whole.empty() && !AllDigits(whole)) ||
      (!fraction.empty() && !AllDigits(fraction))) {
    return std::nullopt;
  }
  double seconds = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  const std::optional<Micros> micros = MicrosFromSeconds(seconds);
  if (!micros) return std::nullopt;
  position.kind = Position::Kind::kSeconds;
  position.from_start = *micros;
  return position;
}

Micros ResolvePosition(const Position& position, Micros start, Micros interval) {
  switch (position.kind) {
    case Position::Kind::kUtc:
      return position.utc;
    case Position::Kind::kSeconds:
      return start + position.from_start;
    case Position::Kind::kFrame:
      return start + position.frame * interval;
  }
  return start;
}

}  // namespace varlo::cli
