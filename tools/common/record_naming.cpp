/*
 * Builds a name from the header's identifier and start time, then tells repeats apart:
 * RecordBaseName works from the bytes alone, while RecordNamer remembers each name it gave, so one
 * namer must serve a whole run.
 */
#include "common/record_naming.hpp"

#include <algorithm>
#include <string_view>

#include "bytes/byte_fields.hpp"
#include "bytes/le_bytes.hpp"
#include "common/text_format.hpp"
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

std::string RecordBaseName(std::span<const std::uint8_t> record_header) {
  std::string identifier;
  std::int32_t start = 0;
  if (record_header.size() >= record::kHeaderSize) {
    const auto* field = reinterpret_cast<const char*>(&record_header[record::kIdentifier]);
    identifier = TrimmedText(std::string_view(field, record::kIdentifierWidth));
    start = load_i32_le(&record_header[record::kStartTime]);
  }
  // Trimming comes first, or trailing blanks would turn into '_' and a blank identifier would
  // never reach the "record" fallback.
  std::replace_if(
      identifier.begin(), identifier.end(), [](char c) { return !IsNameCharacter(c); }, '_');
  if (identifier.empty()) identifier = "record";
  return identifier + "_" + text::CompactUtcTime(start);
}

std::string RecordNamer::Assign(const std::string& base) {
  std::string name = base;
  // Inserting is also the test for being taken: after "A", base "a" fails once and becomes "a-2".
  for (int suffix = 2; !taken_.insert(LowerCase(name)).second; ++suffix) {
    name = base + "-" + std::to_string(suffix);
  }
  return name;
}

}  // namespace varlo::naming
