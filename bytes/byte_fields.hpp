// Field writers for the record header: a typed value or a blank-padded text copied into a
// byte buffer at a byte offset. A write that would reach outside the buffer is rejected
// as a whole and changes no byte; the writers answer whether they wrote. The header's own
// writers put fields at the layout's fixed offsets into buffers of the layout's size,
// where no write can be refused, and ignore the answer on purpose; it is for callers whose
// buffers or offsets come from elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varlo {

using ByteBuffer = std::span<std::uint8_t>;

// The blank that pads every fixed-length text field.
inline constexpr char kBlank = ' ';

// The one pad-or-cut rule of every fixed-length field: the text's first field.size()
// characters, then `pad` to the field's end.
void PadOrCut(std::span<char> field, std::string_view text, char pad = kBlank);
void PadOrCut(std::span<std::uint8_t> field, std::string_view text, char pad = kBlank);

bool PutText(ByteBuffer buffer, std::ptrdiff_t offset, std::int32_t width, std::string_view text);
bool PutInt16(ByteBuffer buffer, std::ptrdiff_t offset, std::int16_t value);
bool PutInt32(ByteBuffer buffer, std::ptrdiff_t offset, std::int32_t value);
bool PutInt64(ByteBuffer buffer, std::ptrdiff_t offset, std::int64_t value);
bool PutFloat32(ByteBuffer buffer, std::ptrdiff_t offset, float value);
bool PutFloat64(ByteBuffer buffer, std::ptrdiff_t offset, double value);

// Width of the decimal text of an integer; the longest 32-bit value, -2147483648, has 11.
inline constexpr std::size_t kIntegerTextWidth = 12;
using IntegerTextField = std::array<char, kIntegerTextWidth>;

// The decimal text of value, left-justified and blank-padded to 12 characters.
IntegerTextField IntegerText(std::int32_t value);

// The text without its trailing blanks.
std::string_view TrimmedText(std::string_view text);

}  // namespace varlo
