// What a writer knows of the recording it stores: the facts the reader decoded from the AGE
// header, for the channels and frames selected, so that no writer decodes a RecordHeader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "convert/age_file.hpp"
#include "lib/selection.hpp"
#include "record/record_header.hpp"

namespace varlo::lib {

struct ChannelFacts {
  convert::ChannelInfo info;  // number (in the recording), identifier, gain, scales
  std::string column;         // its name in tables: "ch101", unique within the recording
};

struct RecordingFacts {
  std::string source;      // the input as named on the command line
  double sample_rate = 0;  // exact: 7812.5, 4000, ..., 125
  Nanos period_ns = 0;     // one frame's length in nanoseconds, exact
  int interval_code = 0;
  Instant recording_start;       // the recording's first frame, true UTC for any year
  Instant start;                 // the first frame stored: recording_start + first_frame periods
  std::int64_t first_frame = 0;  // in the recording
  // Frames stored: known up front for a file, unknown for a stream until its end.
  std::optional<std::int64_t> frames;
  std::uint16_t identifier = 0;
  std::string free_text;  // the header's bytes without trailing blanks (Latin-1)
  std::uint8_t sample_format = 0;
  bool float_samples = false;
  std::vector<ChannelFacts> channels;  // the selected channels, in output order
  bool selected = false;               // a channel list or a window was given
  // The RecordHeader of what is stored: the plug-in's own without a selection, else the
  // same describing the selection (see SelectionRecordHeader).
  record::HeaderBytes record_header{};
  // What the output is made from (made_from.hpp's text), which every writer but the
  // record's stores; empty: nothing to store.
  std::string made_from;

  int channel_count() const { return static_cast<int>(channels.size()); }
  std::vector<int> channel_numbers() const;
  // "int24" or "float".
  const char* sample_format_name() const { return float_samples ? "float" : "int24"; }
  // The decimals that show every frame's time exactly.
  int time_decimals() const { return DecimalsForPeriod(period_ns); }
};

// The facts of the accepted file the reader holds, for the selection.
RecordingFacts GatherFacts(const AgeFile& file, const Selection& selection,
                           const std::string& source, bool selected);

// The RecordHeader for part of a recording: the plug-in's RecordHeader with the channel
// count of the selection, the selected channels' descriptors in their order (each keeps its
// identifier and gain; its number text is its place in the record, as the plug-in numbers
// them), default descriptors after them, the selection's sample count, and the StartTime of
// its first frame in whole seconds, rounded down, by the record's 32-bit rule.
record::HeaderBytes SelectionRecordHeader(const AgeFile& file, const std::vector<int>& channels,
                                          Instant start, std::int64_t frames);

// Sets the RecordHeader's sample count, for a stream whose frames are known at its end.
void SetRecordSampleCount(record::HeaderBytes& header, std::int64_t frames);

// Column names for channels: "ch" and the identifier; where identifiers repeat, each of
// those gets "_" and its channel number too ("ch7_2", "ch7_5").
std::vector<std::string> ColumnNames(const std::vector<convert::ChannelInfo>& channels);

}  // namespace varlo::lib
