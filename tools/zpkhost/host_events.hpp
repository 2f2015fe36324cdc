// What a host saw during a batch, one event per call or outcome, and how two such logs
// are told apart. The validator keeps one log of the plug-in's batch and one of the
// portable core's, and the first event where they part is its finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zpkhost {

enum class EventKind {
  // Calls of the host's services, through the table in HostEvent::table.
  kBeginBatch,
  kCreateRecord,  // bytes: the RecordHeader
  kWriteSamples,  // value: channels, frames; bytes: the block
  kEndBatch,
  kBatchResult,
  kUnexpectedSlot,  // value: the slot, one the plug-in has no business calling
  // Calls of the progress callback.
  kProgress,         // value: the index; text: the text, nullopt for a null pointer
  kForeignUserData,  // value: the user data the callback got instead of its own
  // What the host saw once ZPK_Import returned.
  kAnswer,              // value: ZPK_Import's answer
  kResultOut,           // value: what the plug-in stored through ResultOut
  kResultOutUntouched,  // ResultOut still holds what the host put there
};

struct HostEvent {
  EventKind kind = EventKind::kBeginBatch;
  int table = -1;  // the service table a service call came through; -1 for the others
  std::int32_t value = 0;
  std::int32_t frames = 0;
  std::optional<std::string> text;
  std::vector<std::uint8_t> bytes;  // the RecordHeader or the sample block
};

// Whether the event is a call of one of the host's services.
bool IsServiceCall(const HostEvent& event);

// "CreateRecord", "WriteSamples 3 x 2000", "Progress 2 \"name\"", "answer 1", ...
std::string Describe(const HostEvent& event);
// The events one after another, for a report; "nothing" for none.
std::string DescribeEvents(const std::vector<HostEvent>& events);

// Where the plug-in's log first departs from the core's, or "" when they agree: the calls,
// their counts, indices and texts, then the RecordHeader and sample bytes they carried.
std::string FirstDifference(const std::vector<HostEvent>& plugin,
                            const std::vector<HostEvent>& core);

// The RecordHeader field a byte offset belongs to, "SampleCount" or "channel 3 Gain".
std::string HeaderFieldName(std::size_t offset);

}  // namespace zpkhost
