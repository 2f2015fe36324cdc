// Little-endian loads and stores on byte buffers. Every fixed layout in the system goes
// through these: fields are copied byte by byte, never read through a cast pointer, so
// alignment and host byte order never matter.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace varlo {

inline std::uint16_t load_u16_le(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t load_u32_le(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::uint64_t load_u64_le(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(load_u32_le(p)) |
         (static_cast<std::uint64_t>(load_u32_le(p + 4)) << 32);
}

inline std::int8_t load_i8(const std::uint8_t* p) {
  return static_cast<std::int8_t>(p[0]);
}
inline std::int16_t load_i16_le(const std::uint8_t* p) {
  return static_cast<std::int16_t>(load_u16_le(p));
}
inline std::int32_t load_i32_le(const std::uint8_t* p) {
  return static_cast<std::int32_t>(load_u32_le(p));
}
inline float load_f32_le(const std::uint8_t* p) {
  return std::bit_cast<float>(load_u32_le(p));
}

inline void store_u16_le(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void store_u32_le(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void store_u64_le(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void store_f32_le(std::uint8_t* p, float v) {
  store_u32_le(p, std::bit_cast<std::uint32_t>(v));
}

}  // namespace varlo
