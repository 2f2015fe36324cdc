/*
 * Turns the text of channel lists and places into values, then into channel numbers and a frame
 * range for one recording. ParsePosition and ParseChannelList need no recording; their results
 * fill a SelectionSpec, which ResolveSelection checks against an open file. Both ends of a window
 * go through FrameAtOrAfter, so frame numbers, seconds and UTC times end up as comparable frame
 * numbers. ResolveSelection answers an empty string on success.
 */
#include "lib/selection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "age/age_header.hpp"
#include "common/switch_names.hpp"
#include "common/text_format.hpp"

namespace varlo::lib {

namespace {

// Half of the int64 range, so subtracting one clamped place from another can't overflow.
constexpr std::int64_t kFarFrame = std::int64_t{1} << 62;

bool AllDigits(std::string_view text) {
  // The emptiness test is needed because all_of is true for an empty range.
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::int64_t> WholeNumber(std::string_view text) {
  const std::optional<std::uint64_t> value =
      text::ParseWholeNumber(text, std::numeric_limits<std::int64_t>::max());
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// "12", "12.", ".5", "12.345678901" as nanoseconds, exactly; at most nine decimals.
std::optional<std::int64_t> DecimalSeconds(std::string_view text) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Refuses a lone "." while "12." and ".5" pass, each having digits on one side.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if ((!whole.empty() && !AllDigits(whole)) || (!fraction.empty() && !AllDigits(fraction)) ||
      fraction.size() > 9) {
    return std::nullopt;
  }
  std::int64_t seconds = 0;
  if (!whole.empty()) {
    const std::optional<std::int64_t> parsed = WholeNumber(whole);
    // The - 1 keeps a whole second in reserve, so that adding the fraction to the product below
    // can't overflow.
    if (!parsed || *parsed > std::numeric_limits<std::int64_t>::max() / kNanosPerSecond - 1) {
      return std::nullopt;
    }
    seconds = *parsed;
  }
  std::int64_t nanos = 0;
  std::int64_t scale = kNanosPerSecond;
  // Each digit is worth a tenth of the one before: "25" adds 200,000,000 and then 50,000,000. The
  // limit of nine digits keeps scale at 1 or more.
  for (const char c : fraction) {
    scale /= 10;
    nanos += (c - '0') * scale;
  }
  return seconds * kNanosPerSecond + nanos;
}

// Rounds up for a positive divisor: 7 / 3 gives 3, 6 / 3 gives 2. Testing the remainder avoids the
// overflow that adding divisor - 1 first could cause.
std::int64_t CeilDivide(std::int64_t value, std::int64_t divisor) {
  return value / divisor + (value % divisor > 0 ? 1 : 0);
}

}  // namespace

std::optional<std::int64_t> ParseDecimalSeconds(std::string_view text) {
  return DecimalSeconds(text);
}

// Tries the forms in a fixed order, plain integer first, so "10" is frame 10 and "10s" is ten
// seconds.
std::optional<Position> ParsePosition(std::string_view text, std::string& error) {
  Position position;
  position.text = std::string(text);
  if (const std::optional<std::int64_t> frame = WholeNumber(text)) {
    position.kind = Position::Kind::kFrame;
    position.frame = *frame;
    return position;
  }
  std::string_view seconds = text;
  const bool suffix = !seconds.empty() && (seconds.back() == 's' || seconds.back() == 'S');
  if (suffix) seconds.remove_suffix(1);
  // A UTC time may contain a point too; DecimalSeconds refuses its dashes and colons, and control
  // falls through to the ISO parser.
  if (suffix || seconds.find('.') != std::string_view::npos) {
    if (const std::optional<std::int64_t> nanos = DecimalSeconds(seconds)) {
      position.kind = Position::Kind::kSeconds;
      position.nanoseconds = *nanos;
      return position;
    }
  }
  if (const std::optional<Instant> utc = ParseIsoInstant(text)) {
    position.kind = Position::Kind::kUtc;
    position.utc = *utc;
    return position;
  }
  error = "'" + std::string(text) +
          "' is neither a frame number (1000), seconds from the start (2.5 or 10s, at most "
          "nine decimals) nor a UTC time (2024-05-01T12:00:02.5Z)";
  return std::nullopt;
}

// The period must be positive, since times are divided by it. With a period of 1,000,000 ns, a
// place at 2,500,000 ns gives frame 3, the first not before it.
std::int64_t FrameAtOrAfter(const Position& position, Instant start, Nanos period) {
  std::int64_t nanos = 0;
  switch (position.kind) {
    case Position::Kind::kFrame:
      return std::min(position.frame, kFarFrame);
    case Position::Kind::kSeconds:
      nanos = position.nanoseconds;
      break;
    case Position::Kind::kUtc: {
      const std::optional<std::int64_t> between = NanosecondsBetween(start, position.utc);
      // Without a difference in nanoseconds, the whole seconds still tell on which side of the
      // start the place lies.
      if (!between) return position.utc.seconds < start.seconds ? 0 : kFarFrame;
      nanos = *between;
      break;
    }
  }
  if (nanos <= 0) return 0;
  return std::min(CeilDivide(nanos, period), kFarFrame);
}

std::optional<std::vector<ChannelRef>> ParseChannelList(std::string_view text, std::string& error) {
  std::vector<ChannelRef> list;
  const auto refuse = [&](std::string_view item) {
    error = "'" + std::string(item) + "' is neither a channel number (" +
            age::ChannelRangeText(" to ") +
            "), a range of them (2-4) nor a channel identifier (ch and a number from 0 to "
            "65535, as ch101)";
    return std::nullopt;
  };
  // The <= matters: after a trailing comma, from equals the size and one last empty item is still
  // examined. With no comma left, from becomes size + 1 and the loop ends.
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string_view item = text.substr(from, comma - from);
    from = comma + 1;
    std::string_view digits = item;
    if (digits.size() > 2 && (digits.substr(0, 2) == "ch" || digits.substr(0, 2) == "CH")) {
      digits.remove_prefix(2);
      const std::optional<std::int64_t> value = WholeNumber(digits);
      if (!value || *value > 65535) return refuse(item);
      list.push_back({true, static_cast<int>(*value), std::string(item)});
      continue;
    }
    // A number, or a range of numbers that stands for each of them in turn.
    const std::size_t dash = digits.find('-');
    // Without a dash, substr takes the whole item and last equals first, making a range of one.
    const std::optional<std::int64_t> first = WholeNumber(digits.substr(0, dash));
    const std::optional<std::int64_t> last =
        dash == std::string_view::npos ? first : WholeNumber(digits.substr(dash + 1));
    // Checked before the loop below, so the channel limit also bounds how many entries a range can
    // add.
    if (!first || !last || *first < age::kMinChannels ||
        *last > static_cast<std::int64_t>(age::kMaxChannels) || *last < *first)
      return refuse(item);
    // Each entry carries its own number as text, so a later message names the one channel at
    // fault, not the range: "2-4" becomes 2, 3 and 4.
    for (std::int64_t c = *first; c <= *last; ++c) {
      list.push_back({false, static_cast<int>(c), std::to_string(c)});
    }
  }
  return list;
}

std::string ResolveSelection(const SelectionSpec& spec, const AgeFile& file, Selection& out) {
  // Filled locally and moved to `out` only at the end, which is what leaves `out` untouched on
  // failure.
  Selection selection;
  const std::vector<convert::ChannelInfo> channels = file.channels();
  for (const ChannelRef& ref : spec.channels) {
    // 0 means not found yet; channel numbers start at 1.
    int number = 0;
    if (!ref.by_identifier) {
      if (ref.value > file.channel_count()) {
        return "channel " + ref.text + " is not in the recording, which has " +
               std::to_string(file.channel_count()) + " channels";
      }
      number = ref.value;
    } else {
      std::string known;
      for (const convert::ChannelInfo& channel : channels) {
        if (channel.identifier != ref.value) continue;
        // The search goes on after a match, because a second channel with the same identifier
        // makes the reference ambiguous.
        if (number != 0) {
          return "channels " + std::to_string(number) + " and " + std::to_string(channel.number) +
                 " both have the identifier " + std::to_string(ref.value) +
                 "; name the channel by its number";
        }
        number = channel.number;
      }
      if (number == 0) {
        for (const convert::ChannelInfo& channel : channels) {
          known += (known.empty() ? "" : ", ") + std::to_string(channel.identifier);
        }
        return "no channel has the identifier " + std::to_string(ref.value) +
               " (the recording's channels have " + known + ")";
      }
    }
    // Compares resolved numbers, so a channel given once by number and once by identifier is
    // caught as well.
    if (std::find(selection.channels.begin(), selection.channels.end(), number) !=
        selection.channels.end()) {
      return "channel " + std::to_string(number) + " is named twice in " +
             std::string(text::Switches().channels);
    }
    selection.channels.push_back(number);
  }
  if (spec.channels.empty()) {
    for (const convert::ChannelInfo& channel : channels)
      selection.channels.push_back(channel.number);
  }

  const Nanos period = FramePeriod(file.interval_code()).value_or(1);
  const Instant start{file.start_seconds(), 0};
  if (spec.from) selection.first_frame = FrameAtOrAfter(*spec.from, start, period);
  // Stays nullopt when the frame count is unknown and there is no --to; the check for an empty
  // window is then skipped here.
  std::optional<std::int64_t> end = file.frames();
  if (spec.to) {
    const std::int64_t to = FrameAtOrAfter(*spec.to, start, period);
    // A --to past the end is cut to the recording: from 10 to 2000 in 1000 frames leaves 990.
    end = end ? std::min(*end, to) : to;
  }
  if (end) {
    const std::int64_t frames = *end - selection.first_frame;
    // Only a requested window is refused for being empty; a recording of zero frames without one
    // resolves normally.
    if (spec.has_window() && frames <= 0) {
      return "the window from " + (spec.from ? spec.from->text : std::string("the start")) +
             " to " + (spec.to ? spec.to->text : std::string("the end")) +
             " holds no frame of the recording (frames 0 to " +
             (file.frames() ? std::to_string(*file.frames()) : std::string("its end")) + ")";
    }
    selection.end_frame = std::max(*end, selection.first_frame);
  }
  out = std::move(selection);
  return {};
}

}  // namespace varlo::lib
