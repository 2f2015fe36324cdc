/*
 * Turns the reader's decoded AGE header and a selection into the plain values a writer works from,
 * and rebuilds the RecordHeader when only part of a recording is stored. GatherFacts is the way
 * in: it copies the decoded values, works out the first stored frame's time, names the columns and
 * then picks the header, which needs that time. Channel numbers and descriptor slots count from 1,
 * the vectors of channels from 0.
 */
#include "lib/recording_facts.hpp"

#include <algorithm>
#include <map>

#include "age/translate.hpp"
#include "bytes/byte_fields.hpp"

namespace varlo::lib {
namespace {

namespace rec = varlo::record;

// A view into the header, not a copy: what is written through it changes the header, which must
// outlive it.
std::span<std::uint8_t> Descriptor(rec::HeaderBytes& header, std::size_t slot) {
  return std::span(header).subspan(static_cast<std::size_t>(rec::DescriptorOffset(slot)),
                                   rec::kDescriptorSize);
}

void PutNumberText(std::span<std::uint8_t> descriptor, std::size_t slot) {
  const IntegerTextField number = IntegerText(static_cast<std::int32_t>(slot));
  PutText(descriptor, rec::kNumberText, rec::kNumberTextWidth,
          TrimmedText(std::string_view(number.data(), number.size())));
}

}  // namespace

std::vector<int> RecordingFacts::channel_numbers() const {
  std::vector<int> numbers;
  for (const ChannelFacts& channel : channels) numbers.push_back(channel.info.number);
  return numbers;
}

std::vector<std::string> ColumnNames(const std::vector<convert::ChannelInfo>& channels) {
  // Counted over the whole list first, so that the first of a repeated identifier gets its suffix
  // too: identifiers 7, 8, 7 give "ch7_1", "ch8", "ch7_3".
  std::map<std::uint16_t, int> uses;
  for (const convert::ChannelInfo& channel : channels) uses[channel.identifier] += 1;
  std::vector<std::string> names;
  for (const convert::ChannelInfo& channel : channels) {
    std::string name = "ch" + std::to_string(channel.identifier);
    if (uses[channel.identifier] > 1) name += "_" + std::to_string(channel.number);
    names.push_back(std::move(name));
  }
  return names;
}

record::HeaderBytes SelectionRecordHeader(const AgeFile& file, const std::vector<int>& channels,
                                          Instant start, std::int64_t frames) {
  // Descriptors are read from `whole` and written to `part`: for channels 3, 1 slot 1 is
  // overwritten before channel 1's descriptor is needed for slot 2.
  const rec::HeaderBytes whole = file.RecordHeader();
  rec::HeaderBytes part = whole;
  PutInt16(part, rec::kChannelCount, static_cast<std::int16_t>(channels.size()));
  for (std::size_t slot = 1; slot <= rec::kMaxChannels; ++slot) {
    std::span<std::uint8_t> target = Descriptor(part, slot);
    if (slot <= channels.size()) {
      const auto from = static_cast<std::size_t>(
          rec::DescriptorOffset(static_cast<std::size_t>(channels[slot - 1])));
      std::copy_n(whole.begin() + static_cast<std::ptrdiff_t>(from), rec::kDescriptorSize,
                  target.begin());
    } else {
      rec::SetChannelDefaults(target);
    }
    // Must follow the copy, which brings along the number text of the channel's old place.
    PutNumberText(target, slot);
  }
  PutInt32(part, rec::kStartTime, age::StoredStartOf(start.seconds));
  PutInt64(part, rec::kSampleCount, frames);
  return part;
}

void SetRecordSampleCount(record::HeaderBytes& header, std::int64_t frames) {
  PutInt64(header, rec::kSampleCount, frames);
}

RecordingFacts GatherFacts(const AgeFile& file, const Selection& selection,
                           const std::string& source, bool selected) {
  RecordingFacts facts;
  facts.source = source;
  facts.sample_rate = file.sample_rate().value_or(0);
  facts.period_ns = FramePeriod(file.interval_code()).value_or(1);
  facts.interval_code = file.interval_code();
  facts.recording_start = {file.start_seconds(), 0};
  facts.first_frame = selection.first_frame;
  facts.start = FrameTime(facts.recording_start, selection.first_frame, facts.period_ns);
  // A stream may end before the window does: its frames are known once it has ended.
  if (selection.end_frame && !file.streaming()) {
    // The end is exclusive: first_frame 100 and end_frame 250 give 150 frames.
    facts.frames = *selection.end_frame - selection.first_frame;
  }
  facts.identifier = file.identifier();
  facts.free_text = std::string(file.free_text());
  facts.sample_format = file.sample_format();
  facts.float_samples = file.float_samples();
  // Named among all the recording's channels, so that a channel keeps its name in any
  // selection.
  const std::vector<convert::ChannelInfo> all = file.channels();
  const std::vector<std::string> columns = ColumnNames(all);
  for (const int number : selection.channels) {
    // Selected numbers must lie between 1 and the recording's channel count; number 3 reads index
    // 2.
    const auto index = static_cast<std::size_t>(number - 1);
    facts.channels.push_back({all[index], columns[index]});
  }
  facts.selected = selected;
  // Frames not yet known go in as 0, until SetRecordSampleCount puts in the real count.
  facts.record_header = selected ? SelectionRecordHeader(file, selection.channels, facts.start,
                                                         facts.frames.value_or(0))
                                 : file.RecordHeader();
  return facts;
}

}  // namespace varlo::lib
