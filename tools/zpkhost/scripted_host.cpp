/*
 * Answers host calls from a script keyed by running numbers and logs them as events, so that two
 * runs can be compared. Both adapters in the header and the progress callback end in the same
 * ScriptedHost. Logged bytes are copied during the call, so the log does not depend on the
 * caller's buffers afterwards. The one pointer kept between calls is that of the last progress
 * text, to catch a change made before the next logged call.
 */
#include "scripted_host.hpp"

#include <algorithm>

#include "convert/sample_scale.hpp"
#include "host_harness/host_abi.hpp"
#include "record/record_header.hpp"

namespace zpkhost {
namespace {

constexpr std::size_t kNameBufferSize = 512;
// Progress texts are read at most this far; the plug-in's field holds 512 characters.
constexpr std::size_t kProgressScan = 600;

// ScriptedProgress compares user_data with this pointer instead of casting it, so a wrong value
// can be logged and the call still answered. It allows one expected host at a time; while it is
// null, reports are answered 0 and not logged.
ScriptedHost* expected_progress_host = nullptr;

std::string CopyText(const char* text) {
  std::string copy;
  for (std::size_t i = 0; i < kProgressScan && text[i] != '\0'; ++i) copy += text[i];
  return copy;
}

HostEvent Event(EventKind kind, int table, std::int32_t value = 0) {
  HostEvent event;
  event.kind = kind;
  event.table = table;
  event.value = value;
  return event;
}

}  // namespace

void ScriptedHost::Add(HostEvent event) {
  WatchProgressText();
  events_.push_back(std::move(event));
}

void ScriptedHost::Note(EventKind kind, std::int32_t value) {
  // Bypasses Add, so a note does not read the progress text again.
  events_.push_back(Event(kind, -1, value));
}

// Each text is checked once, at the first event added after its report, then forgotten. The
// plug-in's memory is read again here, so it must still be readable then.
void ScriptedHost::WatchProgressText() {
  if (last_text_ == nullptr) return;
  if (CopyText(last_text_) != last_text_copy_)
    faults_.push_back("the progress text \"" + last_text_copy_ +
                      "\" changed before the next report");
  last_text_ = nullptr;
}

void ScriptedHost::BeginBatch(int table) {
  record_ = 0;
  report_ = 0;
  Add(Event(EventKind::kBeginBatch, table));
}

std::int32_t ScriptedHost::CreateRecord(int table, std::uint8_t* header, char* name) {
  ++record_;
  // Write calls are numbered within their record: the key {2, 3} is the third block of the second
  // record.
  write_call_ = 0;
  if (!std::all_of(name, name + kNameBufferSize, [](char c) { return c == ' '; }))
    faults_.push_back("record " + std::to_string(record_) +
                      ": the name buffer was not handed over as 512 blanks");
  HostEvent event = Event(EventKind::kCreateRecord, table);
  event.bytes.assign(header, header + varlo::record::kHeaderSize);
  Add(std::move(event));
  const auto named = script_.names.find(record_);
  const std::string text =
      named != script_.names.end() ? named->second : "rec-" + std::to_string(record_);
  std::copy_n(text.begin(), std::min(text.size(), kNameBufferSize), name);
  const auto answer = script_.create_answers.find(record_);
  return answer != script_.create_answers.end() ? answer->second : 0;
}

std::int32_t ScriptedHost::WriteSamples(int table, const float* block, std::int32_t channels,
                                        std::int32_t frames) {
  ++write_call_;
  HostEvent event = Event(EventKind::kWriteSamples, table, channels);
  event.frames = frames;
  // The block is read only when its shape is plausible; 2 channels of 3 frames copy 24 bytes.
  // Otherwise the event carries just the counts.
  if (channels > 0 && channels <= 64 && frames > 0 &&
      frames <= static_cast<std::int32_t>(varlo::convert::kMaxPieceFrames)) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(block);
    event.bytes.assign(
        first, first + 4 * static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
  }
  Add(std::move(event));
  const auto answer = script_.write_answers.find({record_, write_call_});
  return answer != script_.write_answers.end() ? answer->second : 0;
}

void ScriptedHost::EndBatch(int table) {
  Add(Event(EventKind::kEndBatch, table));
}

std::int32_t ScriptedHost::BatchResult(int table) {
  Add(Event(EventKind::kBatchResult, table));
  return script_.batch_result;
}

void ScriptedHost::UnexpectedCall(int table, std::int32_t slot) {
  Add(Event(EventKind::kUnexpectedSlot, table, slot));
}

std::int32_t ScriptedHost::Progress(std::int32_t index, const char* text) {
  ++report_;
  // The plug-in rewrites its text for this report; only changes before it are faults.
  last_text_ = nullptr;
  HostEvent event = Event(EventKind::kProgress, -1, index);
  if (text != nullptr) event.text = CopyText(text);
  // Taken before event is moved away. The pointer is stored only after Add, which would otherwise
  // compare the text with itself and forget it.
  last_text_copy_ = event.text.value_or("");
  Add(std::move(event));
  last_text_ = text;
  const auto answer = script_.progress_answers.find(report_);
  return answer != script_.progress_answers.end() ? answer->second : 0;
}

void ExpectProgressFor(ScriptedHost* host) {
  expected_progress_host = host;
}

std::int32_t ZPK_HOST_CDECL ScriptedProgress(std::int32_t index, const char* text,
                                             void* user_data) {
  ScriptedHost* host = expected_progress_host;
  if (host == nullptr) return 0;
  if (user_data != host)
    host->Note(EventKind::kForeignUserData,
               static_cast<std::int32_t>(varlo::harness::AddressWord(user_data)));
  return host->Progress(index, text);
}

}  // namespace zpkhost
