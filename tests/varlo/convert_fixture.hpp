// What the conversion tests compare against: the core's own conversion of a file, and
// small helpers to read what the tool stored.
#pragma once

#include <string>
#include <vector>

#include "age/age_writer.hpp"
#include "lib/recording_facts.hpp"
#include "support/recording_host.hpp"

namespace varlo::testing {

// What the conversion hands a host for the file at `path`.
RecordedRecord CoreRecord(const std::string& path);
// The record file's bytes for it: the RecordHeader, then the samples, little-endian.
std::string RecBytes(const RecordedRecord& record);
// The host's name for it.
std::string RecordName(const RecordedRecord& record);
std::string ShortestRate(const RecordedRecord& record);

// The recording's facts as the tool gives them to its writers, for every channel and frame.
lib::RecordingFacts FactsOf(const std::string& path);

std::vector<std::string> DirectoryNames(const std::string& dir);
bool SameBits(const std::vector<float>& a, const std::vector<float>& b);
// A CSV line's fields.
std::vector<std::string> Fields(const std::string& line);

// What an output of any format holds, read back with the format's own reader (libsndfile for
// WAV, the HDF5 library, the CSV text as pandas reads it, the record's bytes): its frames'
// values, frame after frame, and the channels per frame; `ok` false when it cannot be read
// (or, for a record, when its header's sample count is not its frames).
struct StoredFrames {
  bool ok = false;
  int channels = 0;
  std::vector<float> values;
  std::string start;  // HDF5 and CSV: the first frame's time as the file states it
};
StoredFrames ReadStored(const std::string& path);

// A header with distinct scale factors, gains and identifiers (channel k has identifier
// k - 1) per channel, starting 2021-03-04T05:06:07.
age::HeaderSpec ScaledSpec(std::int8_t channels, std::uint16_t id);

}  // namespace varlo::testing
