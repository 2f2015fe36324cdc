// What the conversion needs of its host: a record created from a RecordHeader, then blocks
// of float32 frames. The plug-in's service table and the tools' own hosts both provide it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varlo::convert {

inline constexpr std::size_t kNameBufferSize = 512;

class RecordSink {
 public:
  virtual ~RecordSink() = default;

  // header: the 2048-byte RecordHeader, valid for the call. name: 512 blanks that the host
  // may overwrite with the record's name. Answers 0 when the record was created.
  virtual std::int32_t CreateRecord(std::uint8_t* header, char* name) = 0;

  // frames × channels float32 values, frame after frame, valid for the call; frames is 0 to
  // kMaxPieceFrames (sample_scale.hpp). Answers 0 when the host took them.
  virtual std::int32_t WriteSamples(float* block, std::int32_t channels, std::int32_t frames) = 0;
};

}  // namespace varlo::convert
