/*
 * Places typed values and padded text at byte offsets in a caller's buffer, and converts between
 * plain values and blank-padded text. Numbers go through PutField to the little-endian stores, and
 * text goes through PadOrCut. Both routes check the whole field with FieldFits before the first
 * byte is written, which is what keeps a refused write from leaving half a field.
 */
#include "bytes/byte_fields.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "bytes/le_bytes.hpp"

namespace varlo {
namespace {

// True when the width bytes at offset lie wholly inside the buffer.
bool FieldFits(ByteBuffer buffer, std::ptrdiff_t offset, std::size_t width) {
  // Must come before the cast, which would turn a negative offset into a huge positive one.
  if (offset < 0) return false;
  const auto start = static_cast<std::size_t>(offset);
  // Subtracting avoids the overflow that start + width could have, and the first test keeps the
  // subtraction from wrapping. In 10 bytes, offset 8 with width 4 fails because only 2 remain.
  return start <= buffer.size() && width <= buffer.size() - start;
}

// Runs store on the field's first byte when the field fits; otherwise writes nothing.
template <typename Store>
bool PutField(ByteBuffer buffer, std::ptrdiff_t offset, std::size_t width, Store store) {
  if (!FieldFits(buffer, offset, width)) return false;
  store(buffer.data() + offset);
  return true;
}

// In a field of 4, "abcdef" becomes "abcd" and "ab" gets two pads. The text must not overlap the
// field, because memcpy does not allow it.
template <typename Char>
void PadOrCutField(std::span<Char> field, std::string_view text, char pad) {
  const std::size_t copied = std::min(text.size(), field.size());
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (copied > 0) std::memcpy(field.data(), text.data(), copied);
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(copied), field.end(),
            static_cast<Char>(pad));
}

}  // namespace

void PadOrCut(std::span<char> field, std::string_view text, char pad) {
  PadOrCutField(field, text, pad);
}

void PadOrCut(std::span<std::uint8_t> field, std::string_view text, char pad) {
  PadOrCutField(field, text, pad);
}

bool PutText(ByteBuffer buffer, std::ptrdiff_t offset, std::int32_t width, std::string_view text) {
  if (width <= 0) return true;  // an empty field: nothing to write, nothing refused
  const auto field_width = static_cast<std::size_t>(width);
  // The field's width decides, not the text's length: a short text is still refused if its padding
  // would not fit.
  if (!FieldFits(buffer, offset, field_width)) return false;
  PadOrCut(buffer.subspan(static_cast<std::size_t>(offset), field_width), text);
  return true;
}

// The cast to unsigned keeps the two's complement bits, so -2 is stored as FE FF.
bool PutInt16(ByteBuffer buffer, std::ptrdiff_t offset, std::int16_t value) {
  return PutField(buffer, offset, 2,
                  [&](std::uint8_t* p) { store_u16_le(p, static_cast<std::uint16_t>(value)); });
}

bool PutInt32(ByteBuffer buffer, std::ptrdiff_t offset, std::int32_t value) {
  return PutField(buffer, offset, 4,
                  [&](std::uint8_t* p) { store_u32_le(p, static_cast<std::uint32_t>(value)); });
}

bool PutInt64(ByteBuffer buffer, std::ptrdiff_t offset, std::int64_t value) {
  return PutField(buffer, offset, 8,
                  [&](std::uint8_t* p) { store_u64_le(p, static_cast<std::uint64_t>(value)); });
}

// Stores the bit pattern, not a converted number: 1.0f is 3F800000 and lands as 00 00 80 3F.
bool PutFloat32(ByteBuffer buffer, std::ptrdiff_t offset, float value) {
  return PutField(buffer, offset, 4,
                  [&](std::uint8_t* p) { store_u32_le(p, std::bit_cast<std::uint32_t>(value)); });
}

bool PutFloat64(ByteBuffer buffer, std::ptrdiff_t offset, double value) {
  return PutField(buffer, offset, 8,
                  [&](std::uint8_t* p) { store_u64_le(p, std::bit_cast<std::uint64_t>(value)); });
}

IntegerTextField IntegerText(std::int32_t value) {
  IntegerTextField field;
  field.fill(kBlank);
  // Digits are produced from the magnitude in 64 bits so that -2147483648 needs no special case.
  std::int64_t magnitude = value < 0 ? -static_cast<std::int64_t>(value) : value;
  char digits[kIntegerTextWidth];
  std::size_t count = 0;
  // The digits come out lowest first and are copied back in reverse: -305 yields 5, 0, 3, then
  // "-305". Testing at the end lets zero produce its one digit.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t pos = 0;
  if (value < 0) field[pos++] = '-';
  while (count > 0) field[pos++] = digits[--count];
  return field;
}

// The result points into the caller's characters and lives only as long as they do. Blank or empty
// text gives an empty view.
std::string_view TrimmedText(std::string_view text) {
  const std::size_t last = text.find_last_not_of(kBlank);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

}  // namespace varlo
