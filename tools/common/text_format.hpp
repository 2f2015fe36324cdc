// Numbers and times as every tool prints them, so that a value reads the same in a record
// name, a summary table and a validator report.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace varlo::text {

// "0x" and `digits` upper-case hexadecimal digits, more when the value needs them:
// HexText(0x5EB1, 8) is "0x00005EB1".
std::string HexText(std::uint64_t value, int digits = 8);

// "YYYY-MM-DDTHH:MM:SSZ" (ISO 8601) for seconds since 1970-01-01 00:00:00 UTC, of any sign.
std::string IsoUtcTime(std::int64_t seconds);
// "YYYYMMDDTHHMMSSZ" for the same seconds: the form that fits in a file name.
std::string CompactUtcTime(std::int64_t seconds);

// A whole number as an option takes one: decimal digits and nothing else (no sign, blank,
// base prefix or unit), the whole text, at most `largest`. Nothing otherwise, so that "5x",
// "", "-1" and a number past the range are refused rather than read as 5, 0 or a wrapped
// value.
std::optional<std::uint64_t> ParseWholeNumber(
    std::string_view text, std::uint64_t largest = std::numeric_limits<std::uint64_t>::max());

// A name (a file's path, its bytes as the system holds them) as every text the tools print or
// store shows it: valid UTF-8, on one line, and reversible, so that distinct names never
// show alike. Valid UTF-8 without control characters comes out as it is, except that a
// backslash that would read as the start of an escape is doubled. Escaped are:
//   LF, CR and TAB as \n, \r and \t;
//   every other control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) and every
//   byte that is not part of valid UTF-8 as \xHH, per byte, upper-case hexadecimal;
//   a backslash followed by a backslash, `n`, `r`, `t`, `x` or an escaped character as \\.
// Read back from left to right: \\ is a backslash, \n, \r, \t and \xHH what they stand
// for, and any other backslash is itself.
std::string EscapedName(std::string_view raw);

}  // namespace varlo::text
