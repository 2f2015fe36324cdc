// The WAV file's chunks before its samples, byte for byte: RIFF (or RF64 past 4 GiB), a
// ds64 chunk (JUNK while the file is a plain RIFF, so that it can become RF64 in place),
// fmt (WAVE_FORMAT_EXTENSIBLE where the convention asks for it), fact for float samples,
// bext (the broadcast extension), LIST/INFO, and the data chunk's header.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varlo::lib {

enum class WavEncoding { kFloat32, kPcm24, kPcm32 };

struct WavDescription {
  int channels = 1;
  int sample_rate = 1;  // whole samples per second, as fmt holds it
  WavEncoding encoding = WavEncoding::kFloat32;
  // bext
  std::string description;           // up to 256 characters
  std::string originator;            // up to 32
  std::string originator_reference;  // up to 32
  std::string origination_date;      // "yyyy-mm-dd", or empty where the year has not 4 digits
  std::string origination_time;      // "hh:mm:ss"
  std::uint64_t time_reference = 0;  // samples since midnight at sample_rate
  std::string coding_history;        // lines ending in CR LF
  // LIST/INFO: four-character ids and their texts.
  std::vector<std::pair<std::string, std::string>> info;
};

int BytesPerSample(WavEncoding encoding);

// Whether fmt is WAVE_FORMAT_EXTENSIBLE: for more than two channels and for integer samples
// wider than 16 bits; float mono and stereo keep the plain IEEE float format.
bool UsesExtensible(const WavDescription& description);

// Every byte before the samples, for `frames` frames of `data_bytes` bytes; RF64 when
// `rf64`. Its length does not depend on the sizes, so a header written before the frames
// were known can be rewritten in place.
std::vector<std::uint8_t> WavHeader(const WavDescription& description, std::uint64_t data_bytes,
                                    std::uint64_t frames, bool rf64);

}  // namespace varlo::lib
