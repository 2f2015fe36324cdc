#include "scripted_host.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "record/record_header.hpp"

namespace zpkhost {
namespace {

constexpr std::size_t kNameBufferSize = 512;
// Progress texts are read at most this far; the plug-in's field holds 512 characters.
constexpr std::size_t kProgressScan = 600;

ScriptedHost* expected_progress_host = nullptr;

std::string CopyText(const char* text) {
  std::string copy;
  for (std::size_t i = 0; i < kProgressScan && text[i] != '\0'; ++i) copy += text[i];
  return copy;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

void ScriptedHost::Add(std::string what, int table, std::vector<std::uint8_t> bytes) {
  WatchProgressText();
  events_.push_back({std::move(what), std::move(bytes), table});
}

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
  Add("BeginBatch", table);
}

std::int32_t ScriptedHost::CreateRecord(int table, std::uint8_t* header, char* name) {
  ++record_;
  write_call_ = 0;
  if (!std::all_of(name, name + kNameBufferSize, [](char c) { return c == ' '; }))
    faults_.push_back("record " + std::to_string(record_) +
                      ": the name buffer was not handed over as 512 blanks");
  Add("CreateRecord", table,
      std::vector<std::uint8_t>(header, header + varlo::record::kHeaderSize));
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
  std::vector<std::uint8_t> bytes;
  if (channels > 0 && channels <= 64 && frames > 0 && frames <= 2000) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(block);
    bytes.assign(first,
                 first + 4 * static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
  }
  Add("WriteSamples " + std::to_string(channels) + " x " + std::to_string(frames), table,
      std::move(bytes));
  const auto answer = script_.write_answers.find({record_, write_call_});
  return answer != script_.write_answers.end() ? answer->second : 0;
}

void ScriptedHost::EndBatch(int table) {
  Add("EndBatch", table);
}

std::int32_t ScriptedHost::BatchResult(int table) {
  Add("BatchResult", table);
  return script_.batch_result;
}

void ScriptedHost::UnexpectedCall(int table, std::int32_t slot) {
  Add("call of service slot " + std::to_string(slot), table);
}

std::int32_t ScriptedHost::Progress(std::int32_t index, const char* text) {
  ++report_;
  // The plug-in rewrites its text for this report; only changes before it are faults.
  last_text_ = nullptr;
  const std::string copy = text != nullptr ? CopyText(text) : "(null)";
  Add("Progress " + std::to_string(index) + " \"" + copy + "\"", -1);
  last_text_ = text;
  last_text_copy_ = copy;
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
  if (user_data != host) host->Note("Progress with user data " + Hex(AddressWord(user_data)));
  return host->Progress(index, text);
}

std::string HeaderFieldName(std::size_t offset) {
  namespace rec = varlo::record;
  struct Field {
    std::size_t begin, width;
    const char* name;
  };
  static const Field record_fields[] = {
      {rec::kTag, 8, "Tag"},
      {rec::kChannelCount, 2, "ChannelCount"},
      {rec::kValue10, 2, "word 10"},
      {rec::kValue12, 4, "word 12"},
      {rec::kSampleRate, 8, "SampleRate"},
      {rec::kStartTime, 4, "StartTime"},
      {rec::kValue28, 4, "word 28"},
      {rec::kSampleCount, 8, "SampleCount"},
      {rec::kValue58, 2, "word 58"},
      {rec::kValue60, 2, "word 60"},
      {rec::kIdentifier, 16, "Identifier"},
      {rec::kValue952, 4, "word 952"},
      {rec::kValue956, 8, "float64 956"},
      {rec::kValue964, 8, "float64 964"},
      {rec::kValue972, 4, "float32 972"},
      {rec::kValue976, 4, "word 976"},
      {rec::kValue980, 4, "float32 980"},
      {rec::kHeaderText, 64, "header text"},
      {rec::kEndMark, 2, "end mark"},
  };
  static const Field descriptor_fields[] = {
      {rec::kPresent, 2, "present flag"},
      {rec::kValue2, 2, "word 2"},
      {rec::kValue4, 2, "word 4"},
      {rec::kValue6, 4, "float32 6"},
      {rec::kNumberText, 4, "number text"},
      {rec::kChannelIdentifier, 16, "identifier"},
      {rec::kGain, 4, "gain"},
  };
  const auto channels_begin = static_cast<std::size_t>(rec::kChannels);
  const std::size_t channels_end = channels_begin + rec::kMaxChannels * rec::kDescriptorSize;
  if (offset >= channels_begin && offset < channels_end) {
    const std::size_t channel = (offset - channels_begin) / rec::kDescriptorSize + 1;
    const std::size_t within = (offset - channels_begin) % rec::kDescriptorSize;
    for (const Field& field : descriptor_fields)
      if (within >= field.begin && within < field.begin + field.width)
        return "channel " + std::to_string(channel) + " " + field.name;
    return "channel " + std::to_string(channel) + " byte " + std::to_string(within);
  }
  for (const Field& field : record_fields)
    if (offset >= field.begin && offset < field.begin + field.width) return field.name;
  return "an unnamed byte";
}

std::string FirstDifference(const std::vector<HostEvent>& plugin,
                            const std::vector<HostEvent>& core) {
  int record = 0;
  for (std::size_t i = 0; i < std::max(plugin.size(), core.size()); ++i) {
    const std::string at = "call " + std::to_string(i + 1) + ": ";
    if (i >= plugin.size())
      return at + "the plug-in stopped; the core goes on with " + core[i].what;
    if (i >= core.size())
      return at + "the plug-in goes on with " + plugin[i].what + "; the core stopped";
    const HostEvent& p = plugin[i];
    const HostEvent& c = core[i];
    if (p.what == "CreateRecord") ++record;
    if (p.what != c.what) return at + "the plug-in made " + p.what + ", the core makes " + c.what;
    if (p.bytes == c.bytes) continue;
    const std::size_t length = std::min(p.bytes.size(), c.bytes.size());
    std::size_t k = 0;
    while (k < length && p.bytes[k] == c.bytes[k]) ++k;
    char detail[160];
    if (p.what == "CreateRecord") {
      std::snprintf(detail, sizeof detail,
                    "record %d: RecordHeader byte %zu (%s) is 0x%02X, the core writes 0x%02X",
                    record, k, HeaderFieldName(k).c_str(), k < p.bytes.size() ? p.bytes[k] : 0,
                    k < c.bytes.size() ? c.bytes[k] : 0);
    } else {
      const std::size_t value = k / 4;
      auto word = [&](const std::vector<std::uint8_t>& bytes) {
        std::uint32_t w = 0;
        if (value * 4 + 4 <= bytes.size()) std::memcpy(&w, &bytes[value * 4], 4);
        return w;
      };
      std::snprintf(detail, sizeof detail,
                    "record %d, %s: sample %zu is 0x%08X, the core sends 0x%08X", record,
                    p.what.c_str(), value, word(p.bytes), word(c.bytes));
    }
    return at + detail;
  }
  return "";
}

}  // namespace zpkhost
