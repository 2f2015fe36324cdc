/*
 * Puts recorded host events into words and finds the first point where the plug-in's calls depart
 * from the core's. FirstDifference walks both lists in step, compares each pair with SameCall and
 * then looks at the bytes the calls carried. ByteDifference locates the first differing byte and
 * names it as a header field through HeaderFieldName or as a sample number. The texts made by
 * Describe serve these messages as well as plain listings of events.
 */
#include "host_events.hpp"

#include <algorithm>
#include <cstring>

#include "common/text_format.hpp"
#include "record/record_header.hpp"

namespace zpkhost {
namespace {

using varlo::text::HexText;

// Two events are the same call when everything but the table and the bytes agrees; the
// bytes are compared on their own, so that a difference can name the byte.
bool SameCall(const HostEvent& a, const HostEvent& b) {
  // The table is left out because the same call may arrive through different service arrays
  // without being a different call.
  return a.kind == b.kind && a.value == b.value && a.frames == b.frames && a.text == b.text;
}

// Copies the word instead of casting, as the byte vector promises no alignment for it. An index
// whose four bytes are not all present gives 0, so a message can still be built when one side is
// shorter.
std::uint32_t SampleWord(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  std::uint32_t word = 0;
  if (index * 4 + 4 <= bytes.size()) std::memcpy(&word, &bytes[index * 4], 4);
  return word;
}

// The first byte where two calls that agree otherwise carried different data.
std::string ByteDifference(const HostEvent& plugin, const HostEvent& core, int record) {
  // Expects two calls that passed SameCall but whose bytes differ. If one side is merely a longer
  // copy of the other, k stops at the shorter length, and the missing byte is shown as 0.
  const std::vector<std::uint8_t>& p = plugin.bytes;
  const std::vector<std::uint8_t>& c = core.bytes;
  const std::size_t length = std::min(p.size(), c.size());
  std::size_t k = 0;
  while (k < length && p[k] == c[k]) ++k;
  const std::string where = "record " + std::to_string(record);
  if (plugin.kind == EventKind::kCreateRecord) {
    return where + ": RecordHeader byte " + std::to_string(k) + " (" + HeaderFieldName(k) +
           ") is " + HexText(k < p.size() ? p[k] : 0, 2) + ", the core writes " +
           HexText(k < c.size() ? c[k] : 0, 2);
  }
  // Samples are four bytes wide, so a first difference at byte 10 falls in sample 2, which covers
  // bytes 8 to 11. Samples count from 0 within this one call, while records count from 1.
  const std::size_t sample = k / 4;
  return where + ", " + Describe(plugin) + ": sample " + std::to_string(sample) + " is " +
         HexText(SampleWord(p, sample)) + ", the core sends " + HexText(SampleWord(c, sample));
}

}  // namespace

// Separates calls made through the service array from progress callbacks, answers and ResultOut. A
// call of an unexpected slot counts as a service call too. The switch has no default, so a
// compiler can warn when a new kind is not sorted here.
bool IsServiceCall(const HostEvent& event) {
  switch (event.kind) {
    case EventKind::kBeginBatch:
    case EventKind::kCreateRecord:
    case EventKind::kWriteSamples:
    case EventKind::kEndBatch:
    case EventKind::kBatchResult:
    case EventKind::kUnexpectedSlot:
      return true;
    case EventKind::kProgress:
    case EventKind::kForeignUserData:
    case EventKind::kAnswer:
    case EventKind::kResultOut:
    case EventKind::kResultOutUntouched:
      return false;
  }
  return false;
}

std::string Describe(const HostEvent& event) {
  // What the value means depends on the kind: a slot number, a progress value, an answer or the
  // user data, for instance. Kinds that do not use it leave it out of their text.
  const std::string value = std::to_string(event.value);
  switch (event.kind) {
    case EventKind::kBeginBatch:
      return "BeginBatch";
    case EventKind::kCreateRecord:
      return "CreateRecord";
    case EventKind::kWriteSamples:
      return "WriteSamples " + value + " x " + std::to_string(event.frames);
    case EventKind::kEndBatch:
      return "EndBatch";
    case EventKind::kBatchResult:
      return "BatchResult";
    case EventKind::kUnexpectedSlot:
      return "call of service slot " + value;
    case EventKind::kProgress:
      // A missing text is shown as (null), so it can be told from an empty one, shown as a pair of
      // quotes.
      return "Progress " + value + " " + (event.text ? "\"" + *event.text + "\"" : "(null)");
    case EventKind::kForeignUserData:
      // The cast makes a negative value appear as its 32-bit pattern, as one expects of a
      // pointer-sized word in a 32-bit process.
      return "Progress with user data " + HexText(static_cast<std::uint32_t>(event.value));
    case EventKind::kAnswer:
      return "answer " + value;
    case EventKind::kResultOut:
      return "ResultOut " + value;
    case EventKind::kResultOutUntouched:
      return "ResultOut untouched";
  }
  return "an unknown event";
}

std::string DescribeEvents(const std::vector<HostEvent>& events) {
  std::string text;
  for (const HostEvent& event : events) text += (text.empty() ? "" : ", ") + Describe(event);
  // An empty list still yields a word, so a message that ends with this text stays readable.
  return text.empty() ? "nothing" : text;
}

// Gives an empty string when both lists agree, which callers can take as success. Only the first
// difference is told, since later calls may differ merely as a consequence of it.
std::string FirstDifference(const std::vector<HostEvent>& plugin,
                            const std::vector<HostEvent>& core) {
  int record = 0;
  // Runs to the longer length, so a list that ends early is noticed. With 2 plug-in calls against
  // 3 core calls the loop reports call 3 as the one where the plug-in stopped.
  for (std::size_t i = 0; i < std::max(plugin.size(), core.size()); ++i) {
    const std::string at = "call " + std::to_string(i + 1) + ": ";
    if (i >= plugin.size())
      return at + "the plug-in stopped; the core goes on with " + Describe(core[i]);
    if (i >= core.size())
      return at + "the plug-in goes on with " + Describe(plugin[i]) + "; the core stopped";
    const HostEvent& p = plugin[i];
    const HostEvent& c = core[i];
    // Counted before the comparison, so a difference in the header already carries its own
    // record's number, and the samples that follow belong to the same record. Until the first
    // CreateRecord the number is 0.
    if (p.kind == EventKind::kCreateRecord) ++record;
    // Must come before the byte comparison, because ByteDifference takes the kind from the
    // plug-in's call and assumes that the core's is the same.
    if (!SameCall(p, c))
      return at + "the plug-in made " + Describe(p) + ", the core makes " + Describe(c);
    if (p.bytes != c.bytes) return at + ByteDifference(p, c, record);
  }
  return "";
}

// Offsets count from the start of the RecordHeader. A descriptor's fields are looked up relative
// to its own start, so one table serves all channels.
std::string HeaderFieldName(std::size_t offset) {
  namespace rec = varlo::record;
  // Covers begin up to begin + width; the lookup takes the first entry that contains the offset.
  struct Field {
    std::size_t begin, width;
    const char* name;
  };
  static const Field record_fields[] = {
      {rec::kTag, rec::kTagWidth, "Tag"},
      {rec::kChannelCount, 2, "ChannelCount"},
      {rec::kValue10, 2, "word 10"},
      {rec::kValue12, 4, "word 12"},
      {rec::kSampleRate, 8, "SampleRate"},
      {rec::kStartTime, 4, "StartTime"},
      {rec::kValue28, 4, "word 28"},
      {rec::kSampleCount, 8, "SampleCount"},
      {rec::kValue58, 2, "word 58"},
      {rec::kValue60, 2, "word 60"},
      {rec::kIdentifier, rec::kIdentifierWidth, "Identifier"},
      {rec::kValue952, 4, "word 952"},
      {rec::kValue956, 8, "float64 956"},
      {rec::kValue964, 8, "float64 964"},
      {rec::kValue972, 4, "float32 972"},
      {rec::kValue976, 4, "word 976"},
      {rec::kValue980, 4, "float32 980"},
      {rec::kHeaderText, rec::kHeaderTextWidth, "header text"},
      {rec::kEndMark, rec::kEndMarkWidth, "end mark"},
  };
  static const Field descriptor_fields[] = {
      {rec::kPresent, 2, "present flag"},
      {rec::kValue2, 2, "word 2"},
      {rec::kValue4, 2, "word 4"},
      {rec::kValue6, 4, "float32 6"},
      {rec::kNumberText, rec::kNumberTextWidth, "number text"},
      {rec::kChannelIdentifier, rec::kChannelIdentifierWidth, "identifier"},
      {rec::kGain, 4, "gain"},
  };
  const auto channels_begin = static_cast<std::size_t>(rec::kChannels);
  const std::size_t channels_end = channels_begin + rec::kMaxChannels * rec::kDescriptorSize;
  if (offset >= channels_begin && offset < channels_end) {
    // Descriptors lie back to back, so the quotient gives the channel and the remainder the byte
    // within it. An offset of kDescriptorSize + 2 past channels_begin is byte 2 of channel 2, as
    // channels are numbered from 1.
    const std::size_t channel = (offset - channels_begin) / rec::kDescriptorSize + 1;
    const std::size_t within = (offset - channels_begin) % rec::kDescriptorSize;
    for (const Field& field : descriptor_fields)
      if (within >= field.begin && within < field.begin + field.width)
        return "channel " + std::to_string(channel) + " " + field.name;
    // Bytes between the named descriptor fields still get a position, so the message leads to the
    // right place.
    return "channel " + std::to_string(channel) + " byte " + std::to_string(within);
  }
  for (const Field& field : record_fields)
    if (offset >= field.begin && offset < field.begin + field.width) return field.name;
  // Also reached for an offset past the last field, which can happen when one of two compared
  // headers is shorter than the other.
  return "an unnamed byte";
}

}  // namespace zpkhost
