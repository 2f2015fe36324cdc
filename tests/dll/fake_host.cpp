#include "fake_host.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "bytes/le_bytes.hpp"

namespace varlo::testing {
namespace {

ServiceLog g_log;

template <int Set>
void Log(const std::string& what) {
  g_log.calls.push_back(std::string(Set == 0 ? "A " : "B ") + what);
}

template <int Set>
std::int32_t VARLO_CDECL BeginBatch() {
  Log<Set>("BeginBatch");
  return 0;
}

template <int Set>
std::int32_t VARLO_CDECL EndBatch() {
  Log<Set>("EndBatch");
  return 0;
}

template <int Set>
std::int32_t VARLO_CDECL BatchResult() {
  Log<Set>("BatchResult");
  return BatchResultOf(static_cast<ServiceSet>(Set));
}

template <int Set>
std::int32_t VARLO_CDECL CreateRecord(std::uint8_t* header, char* name) {
  Log<Set>("CreateRecord");
  const std::size_t number = g_log.records.size();
  const std::string given = number < g_log.record_names.size()
                                ? g_log.record_names[number]
                                : "record-" + std::to_string(number + 1);
  RecordedRecord record;
  std::memcpy(record.header.data(), header, record.header.size());
  g_log.records.push_back(std::move(record));
  std::copy_n(given.begin(), std::min<std::size_t>(given.size(), 512), name);
  return g_log.create_answer;
}

template <int Set>
std::int32_t VARLO_CDECL WriteSamples(float* block, std::int32_t channels, std::int32_t frames) {
  Log<Set>("WriteSamples " + std::to_string(frames));
  if (!g_log.records.empty()) {
    RecordedRecord& record = g_log.records.back();
    record.channels = channels;
    record.frame_counts.push_back(frames);
    record.samples.insert(record.samples.end(), block,
                          block + static_cast<std::ptrdiff_t>(channels) * frames);
  }
  return g_log.write_answer;
}

template <int Set, int Slot>
std::int32_t VARLO_CDECL NeverCalled() {
  Log<Set>("slot " + std::to_string(Slot));
  return 0;
}

template <typename Function>
plugin::ServiceEntry Entry(Function function) {
  return reinterpret_cast<plugin::ServiceEntry>(reinterpret_cast<void (*)()>(function));
}

template <int Set, int Slot>
plugin::ServiceEntry SlotEntry() {
  if constexpr (Slot == plugin::kBeginBatch) return Entry(&BeginBatch<Set>);
  if constexpr (Slot == plugin::kCreateRecord) return Entry(&CreateRecord<Set>);
  if constexpr (Slot == plugin::kWriteSamples) return Entry(&WriteSamples<Set>);
  if constexpr (Slot == plugin::kEndBatch) return Entry(&EndBatch<Set>);
  if constexpr (Slot == plugin::kBatchResult) return Entry(&BatchResult<Set>);
  return Entry(&NeverCalled<Set, Slot>);
}

template <int Set, std::size_t... Index>
HostArray MakeArray(std::index_sequence<Index...>) {
  return {SlotEntry<Set, static_cast<int>(Index) + 1>()...};
}

}  // namespace

ServiceLog& Services() {
  return g_log;
}

void ResetServices() {
  g_log = ServiceLog{};
}

std::int32_t BatchResultOf(ServiceSet set) {
  return set == ServiceSet::kA ? 1001 : 2002;
}

HostArray ServiceArray(ServiceSet set) {
  constexpr auto indices = std::make_index_sequence<plugin::kSlotCount>();
  return set == ServiceSet::kA ? MakeArray<0>(indices) : MakeArray<1>(indices);
}

std::int32_t VARLO_CDECL RecordProgress(std::int32_t index, const char* text, void* user_data) {
  g_log.calls.push_back("progress " + std::to_string(index));
  g_log.progress.push_back({index, text, user_data});
  return g_log.progress_answer;
}

std::uint32_t Word(const void* address) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

RequestBytes MakeRequest(const RequestFields& fields) {
  namespace at = plugin::abi::import_request;
  RequestBytes bytes;
  bytes.fill(0xA5);
  store_u32_le(&bytes[at::kDirectory], Word(fields.directory));
  store_u32_le(&bytes[at::kFileCount], static_cast<std::uint32_t>(fields.file_count));
  store_u32_le(&bytes[at::kFileNames], Word(fields.file_names));
  store_u32_le(&bytes[at::kCallback],
               static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(fields.callback)));
  store_u32_le(&bytes[at::kUserData], Word(fields.user_data));
  store_u32_le(&bytes[at::kResultOut], Word(fields.result_out));
  return bytes;
}

}  // namespace varlo::testing
