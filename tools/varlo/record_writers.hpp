// Where a converted record goes: the host's own record file (the RecordHeader, then the
// float32 frames), a float32 WAV file, or a CSV table. Each writer takes the RecordHeader
// the host received and the blocks of frames as they arrive.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/safe_output.hpp"

namespace varlo::cli {

enum class OutputFormat { kRec, kWav, kCsv };

// ".rec", ".wav", ".csv".
const char* OutputExtension(OutputFormat format);

class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  // header: the 2048-byte RecordHeader, valid for the call.
  // The file appears under path only when Finish succeeds; until then it is a temporary
  // of its own (common/safe_output.hpp), removed when the writer goes without finishing.
  virtual bool Open(const std::string& path, std::span<const std::uint8_t> header) = 0;
  // frames × channels float32 values, frame after frame.
  virtual bool Write(const float* block, std::int32_t channels, std::int32_t frames) = 0;
  // Completes the file and moves it to its name; false when something did not reach it or
  // the name exists (and may not be replaced).
  virtual bool Finish() = 0;
  // Why the last call failed.
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// WAV keeps its sizes in 32 bits; data beyond this many bytes goes to RF64 instead, with
// room left for the chunks around the samples.
inline constexpr std::uint64_t kWavDataLimit = 0xFFFFFFFFull - 0x10000ull;

std::unique_ptr<RecordWriter> MakeRecordWriter(OutputFormat format,
                                               std::uint64_t wav_data_limit = kWavDataLimit,
                                               const output::Options& options = {});

// The whole sample rate a WAV file stores for a rate: 7812.5 becomes 7813.
int WavSampleRate(double rate);

}  // namespace varlo::cli
