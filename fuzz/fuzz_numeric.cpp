// The numeric routines on arbitrary values: PackGainRatio on any float32 bit pattern and
// the epoch routines on any int32 arguments. The undefined-behaviour sanitizer watches the
// arithmetic; the checks hold for every input.
//
// Input: bytes 0..3 the gain's bits, then year, month, day, hour, minute and second as
// little-endian int32; missing bytes count as zero.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "age/numeric.hpp"
#include "bytes/le_bytes.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace varlo;

constexpr std::int32_t kMaxRatioTerm = 32766;

void CheckGain(float gain) {
  const age::PackedRatio packed = age::PackGainRatio(gain);
  FUZZ_CHECK((packed & 0x80000000u) != 0);
  FUZZ_CHECK((packed & 0xFFFFu) <= kMaxRatioTerm);
  FUZZ_CHECK(((packed >> 16) & 0x7FFFu) <= kMaxRatioTerm);
  if (!std::isfinite(gain)) FUZZ_CHECK(packed == record::kUnityGain);
}

// Seconds from the day count in unsigned arithmetic, which wraps modulo 2^32 by definition.
std::int32_t WrappedSeconds(std::int64_t days, std::int32_t hour, std::int32_t minute,
                            std::int32_t second) {
  const std::uint32_t t =
      static_cast<std::uint32_t>(days) * 86400u + static_cast<std::uint32_t>(hour) * 3600u +
      static_cast<std::uint32_t>(minute) * 60u + static_cast<std::uint32_t>(second);
  return static_cast<std::int32_t>(t);
}

void CheckCivil(const std::array<std::int32_t, 6>& f) {
  const std::int64_t days = age::CivilToEpochDays(f[0], f[1], f[2]);
  FUZZ_CHECK(age::CivilToEpochSeconds(f[0], f[1], f[2], f[3], f[4], f[5]) ==
             WrappedSeconds(days, f[3], f[4], f[5]));
  // Days carry through the month unchanged, and the calendar repeats every 400 years.
  if (f[2] < std::numeric_limits<std::int32_t>::max()) {
    FUZZ_CHECK(age::CivilToEpochDays(f[0], f[1], f[2] + 1) == days + 1);
  }
  if (f[0] <= std::numeric_limits<std::int32_t>::max() - 400) {
    FUZZ_CHECK(age::CivilToEpochDays(f[0] + 400, f[1], f[2]) == days + 146097);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 28> bytes{};
  std::memcpy(bytes.data(), data, size < bytes.size() ? size : bytes.size());
  CheckGain(std::bit_cast<float>(load_u32_le(bytes.data())));
  std::array<std::int32_t, 6> fields{};
  for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = load_i32_le(&bytes[4 + 4 * i]);
  CheckCivil(fields);
  return 0;
}
