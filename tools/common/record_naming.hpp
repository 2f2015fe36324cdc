// Names of stored records. Every tool that stores what the plug-in hands its host names each
// record from its RecordHeader alone, so the reference host and the command-line tool give
// the same AGE file the same record name.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>

namespace varlo::naming {

// The extension of a stored record: the RecordHeader, then the float32 frames.
inline constexpr char kRecordExtension[] = ".rec";

// "<identifier>_<YYYYMMDDTHHMMSSZ>" from a RecordHeader (at least 2048 bytes): its
// identifier text without trailing blanks, then its start time. Characters other than
// letters, digits, '-', '_' and '+' become '_', so the name is one safe path component on
// every file system ("." and ".." never appear); a blank identifier reads "record".
// A shorter buffer gives "record_19700101T000000Z".
std::string RecordBaseName(std::span<const std::uint8_t> record_header);

// Hands out distinct names within one run: a base the first time, then base-2, base-3 and
// so on. Names differing only in letter case count as the same, so the stored files stay
// distinct on case-insensitive file systems too.
class RecordNamer {
 public:
  std::string Assign(const std::string& base);

 private:
  std::unordered_set<std::string> taken_;  // lower-cased
};

}  // namespace varlo::naming
