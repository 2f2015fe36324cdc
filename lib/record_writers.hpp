// Where a converted recording goes: the host's own record file (the RecordHeader, then the
// float32 frames), a WAV file, a CSV table or an HDF5 file. Each writer takes the
// recording's facts (recording_facts.hpp) and the frames of the selected channels as they
// arrive, and stores its file whole or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/safe_output.hpp"
#include "lib/byte_output.hpp"
#include "lib/recording_facts.hpp"

namespace varlo::lib {

enum class OutputFormat { kRec, kWav, kCsv, kH5 };

// ".rec", ".wav", ".csv", ".h5".
const char* OutputExtension(OutputFormat format);
const char* FormatName(OutputFormat format);

// Whether the format can go to the standard output, and why not: a CSV row needs nothing
// that comes later; the record's header and WAV's sizes need the frame count before the
// frames, which a stream input gives only at its end; HDF5 writes all over its file, which
// only a receiver of the caller's (`to_sink`) takes, the file made whole in memory first.
// Empty when it can.
std::string StandardOutputProblem(OutputFormat format, bool frames_known, bool to_sink = false);

enum class WavSample { kFloat, kInt24, kInt32 };
// "float", "int24", "int32", as --sample names them.
const char* WavSampleName(WavSample sample);
enum class CsvTime { kRelative, kUtc };

// WAV keeps its sizes in 32 bits; data beyond this many bytes goes to RF64 instead, with
// room left for the chunks around the samples.
inline constexpr std::uint64_t kWavDataLimit = 0xFFFFFFFFull - 0x10000ull;

struct WriterSettings {
  output::Options output;  // --force, --sync
  WavSample wav_sample = WavSample::kFloat;
  // Every value is multiplied by this before it is stored (WAV with --normalize); 1 stores
  // the calibrated values bit for bit.
  double scale = 1;
  std::uint64_t wav_data_limit = kWavDataLimit;
  CsvTime csv_time = CsvTime::kRelative;
  int threads = 1;        // for formatting CSV rows and compressing HDF5 chunks
  bool compress = false;  // HDF5: shuffle and deflate
  // Where the output "-" goes; empty: the standard output.
  ByteSink standard_output;
};

// What a writer stored otherwise than it was given.
struct StoredChanges {
  int stored_rate = 0;          // the whole rate stored for a rate the format cannot hold; 0: none
  std::int64_t clipped = 0;     // samples beyond the range of the sample type
  std::int64_t nan_zeroed = 0;  // NaN samples stored as 0
};

class RecordWriter {
 public:
  virtual ~RecordWriter() = default;
  // path: the final file, or "-" for the standard output. The file appears under path only
  // when Finish succeeds; until then it is a temporary of its own, removed when the writer
  // goes without finishing.
  virtual bool Open(const std::string& path, const RecordingFacts& facts) = 0;
  // `frames` frames of the selected channels, frame after frame, channels in output order.
  virtual bool Write(const float* block, std::int64_t frames) = 0;
  // Completes the file with the frames written (where they were not known up front) and
  // moves it to its name; false when something did not reach it or the name exists.
  virtual bool Finish(std::int64_t frames_written) = 0;
  // Frames per Write that suit the writer (a multiple of its chunk, say).
  virtual std::int64_t BlockFrames(int channels) const;
  // The changes so far: the rate's once Open succeeded, the samples' as they are written.
  virtual StoredChanges Changes() const { return {}; }
  // Why the last call failed.
  const std::string& error() const { return error_; }

 protected:
  bool Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
  }
  std::string error_;
};

std::unique_ptr<RecordWriter> MakeRecordWriter(OutputFormat format,
                                               const WriterSettings& settings = {});

// The whole sample rate a WAV file stores for a rate: 7812.5 becomes 7813.
int WavSampleRate(double rate);

}  // namespace varlo::lib
