// Numbers and times as every tool prints them, so that a value reads the same in a record
// name, a summary table and a validator report.
#pragma once

#include <cstdint>
#include <string>

namespace varlo::text {

// "0x" and `digits` upper-case hexadecimal digits, more when the value needs them:
// HexText(0x5EB1, 8) is "0x00005EB1".
std::string HexText(std::uint64_t value, int digits = 8);

// "YYYY-MM-DDTHH:MM:SSZ" (ISO 8601) for seconds since 1970-01-01 00:00:00 UTC, of any sign.
std::string IsoUtcTime(std::int64_t seconds);
// "YYYYMMDDTHHMMSSZ" for the same seconds: the form that fits in a file name.
std::string CompactUtcTime(std::int64_t seconds);

}  // namespace varlo::text
