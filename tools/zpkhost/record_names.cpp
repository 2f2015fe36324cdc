/*
 * Turns a record header into a name usable as a file name: the identifier, with unsuitable
 * characters replaced, then an underscore and the compacted start time.
 */
#include "record_names.hpp"

#include <cstdio>

#include "record_fields.hpp"

namespace zpkhost {
namespace {

std::string FileSafe(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.';
    out += safe ? c : '_';
  }
  return out.empty() ? std::string("record") : out;
}

}  // namespace

std::string UniqueRecordName(const std::uint8_t* header, const std::set<std::string>& used) {
  const RecordFields fields = ReadRecordFields(header);
  std::string time = IsoUtc(fields.start_time);
  std::string compact;
  for (char c : time)
    if (c != '-' && c != ':') compact += c;
  const std::string base = FileSafe(fields.identifier) + "_" + compact;
  std::string name = base;
  // Counting starts at 2, so if REC1_x and REC1_x-2 are both used, the result is REC1_x-3.
  for (int k = 2; used.count(name) != 0; ++k) name = base + "-" + std::to_string(k);
  return name;
}

}  // namespace zpkhost
