#include "common/text_format.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "age/numeric.hpp"

namespace varlo::text {
namespace {

// The UTC date and time of the seconds, with or without the ISO 8601 separators, for any
// year: four digits at least, a minus sign before the year 0.
std::string FormatUtcTime(std::int64_t seconds, bool separators) {
  const std::int64_t day_count = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const std::int64_t of_day = seconds - day_count * 86400;
  const age::CivilDate date = age::CivilFromEpochDays(day_count);
  char text[64];
  std::snprintf(
      text, sizeof text,
      separators ? "%s%04lld-%02d-%02dT%02d:%02d:%02dZ" : "%s%04lld%02d%02dT%02d%02d%02dZ",
      date.year < 0 ? "-" : "", static_cast<long long>(date.year < 0 ? -date.year : date.year),
      date.month, date.day, static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
      static_cast<int>(of_day % 60));
  return text;
}

// The length of the valid UTF-8 character at `at`, or 0 where the bytes there are not one
// (an overlong form, a surrogate, a value past U+10FFFF, a cut or stray byte).
std::size_t Utf8Length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned second_low = 0x80;
  unsigned second_high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) second_low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) second_high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) second_low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) second_high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned next = byte(at + i);
    const unsigned low = i == 1 ? second_low : 0x80;
    const unsigned high = i == 1 ? second_high : 0xBF;
    if (next < low || next > high) return 0;
  }
  return length;
}

// How many bytes at `at` are shown as they are: a valid character that is not a control
// character (C0, DEL or C1); 0 when they are escaped.
std::size_t PlainLength(std::string_view text, std::size_t at) {
  const std::size_t length = Utf8Length(text, at);
  const auto lead = static_cast<unsigned char>(text[at]);
  if (length == 1 && (lead < 0x20 || lead == 0x7F)) return 0;
  if (length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) return 0;
  return length;
}

void AppendEscapedByte(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    default: {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(byte));
      out += escaped;
    }
  }
}

// Whether what is written for the text at `at` starts like an escape, so that a backslash
// before it must be doubled.
bool ReadsAsEscape(std::string_view text, std::size_t at) {
  if (at >= text.size()) return false;
  const char next = text[at];
  return next == '\\' || next == 'n' || next == 'r' || next == 't' || next == 'x' ||
         PlainLength(text, at) == 0;
}

}  // namespace

std::optional<std::uint64_t> ParseWholeNumber(std::string_view text, std::uint64_t largest) {
  // Every character a digit, so that no sign is taken whatever from_chars allows its type.
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value > largest) {
    return std::nullopt;
  }
  return value;
}

std::string EscapedName(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t plain = PlainLength(raw, at);
    if (plain == 0) {
      // A control character's bytes, or one byte that starts no valid character.
      const std::size_t length = std::max<std::size_t>(1, Utf8Length(raw, at));
      for (std::size_t i = 0; i < length; ++i)
        AppendEscapedByte(out, static_cast<unsigned char>(raw[at + i]));
      at += length;
    } else if (raw[at] == '\\' && ReadsAsEscape(raw, at + 1)) {
      out += "\\\\";
      ++at;
    } else {
      out.append(raw.substr(at, plain));
      at += plain;
    }
  }
  return out;
}

std::string HexText(std::uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string IsoUtcTime(std::int64_t seconds) {
  return FormatUtcTime(seconds, true);
}

std::string CompactUtcTime(std::int64_t seconds) {
  return FormatUtcTime(seconds, false);
}

}  // namespace varlo::text
