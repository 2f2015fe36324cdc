#include "common/record_naming.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "age/numeric.hpp"
#include "bytes/byte_fields.hpp"
#include "bytes/le_bytes.hpp"
#include "record/record_header.hpp"

namespace varlo::naming {
namespace {

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '+';
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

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

}  // namespace

std::string CompactUtcTime(std::int64_t seconds) {
  return FormatUtcTime(seconds, false);
}

std::string IsoUtcTime(std::int64_t seconds) {
  return FormatUtcTime(seconds, true);
}

std::string RecordBaseName(std::span<const std::uint8_t> record_header) {
  std::string identifier;
  std::int32_t start = 0;
  if (record_header.size() >= record::kHeaderSize) {
    const auto* field = reinterpret_cast<const char*>(&record_header[record::kIdentifier]);
    identifier = TrimmedText(std::string_view(field, record::kIdentifierWidth));
    start = load_i32_le(&record_header[record::kStartTime]);
  }
  std::replace_if(
      identifier.begin(), identifier.end(), [](char c) { return !IsNameCharacter(c); }, '_');
  if (identifier.empty()) identifier = "record";
  return identifier + "_" + CompactUtcTime(start);
}

std::string RecordNamer::Assign(const std::string& base) {
  std::string name = base;
  for (int suffix = 2; !taken_.insert(LowerCase(name)).second; ++suffix) {
    name = base + "-" + std::to_string(suffix);
  }
  return name;
}

}  // namespace varlo::naming
