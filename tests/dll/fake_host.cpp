/*
 * Records what reaches the host in one global log that tests read back through Services(). The
 * harness's service tables call a single LoggingServices object, which tags each entry with the
 * table it came through; progress calls join the same list untagged, so the order across services
 * and progress is kept. DetachServices disconnects that object but leaves the log as it was.
 */
#include "fake_host.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace varlo::testing {
namespace {

ServiceLog g_log;

void Log(int table, const std::string& what) {
  g_log.calls.push_back(std::string(table == static_cast<int>(ServiceSet::kA) ? "A " : "B ") +
                        what);
}

class LoggingServices final : public harness::ServiceHost {
 public:
  void BeginBatch(int table) override { Log(table, "BeginBatch"); }
  void EndBatch(int table) override { Log(table, "EndBatch"); }
  std::int32_t BatchResult(int table) override {
    Log(table, "BatchResult");
    return BatchResultOf(static_cast<ServiceSet>(table));
  }
  std::int32_t CreateRecord(int table, std::uint8_t* header, char* name) override {
    Log(table, "CreateRecord");
    // Taken before the push, so the first record is number 0: with one entry in record_names it
    // gets that name, and the second record gets "record-2".
    const std::size_t number = g_log.records.size();
    const std::string given = number < g_log.record_names.size()
                                  ? g_log.record_names[number]
                                  : "record-" + std::to_string(number + 1);
    RecordedRecord record;
    std::memcpy(record.header.data(), header, record.header.size());
    g_log.records.push_back(std::move(record));
    // At most 512 characters are written, and no terminator is added.
    std::copy_n(given.begin(), std::min<std::size_t>(given.size(), 512), name);
    return g_log.create_answer;
  }
  std::int32_t WriteSamples(int table, const float* block, std::int32_t channels,
                            std::int32_t frames) override {
    Log(table, "WriteSamples " + std::to_string(frames));
    // A block belongs to the record created last; before the first CreateRecord only the call
    // itself is logged.
    if (!g_log.records.empty()) {
      RecordedRecord& record = g_log.records.back();
      record.channels = channels;
      record.frame_counts.push_back(frames);
      record.samples.insert(record.samples.end(), block,
                            block + static_cast<std::ptrdiff_t>(channels) * frames);
    }
    return g_log.write_answer;
  }
  void UnexpectedCall(int table, std::int32_t slot) override {
    Log(table, "slot " + std::to_string(slot));
  }
};

LoggingServices g_services;

}  // namespace

ServiceLog& Services() {
  return g_log;
}

void ResetServices() {
  // The answers return to 0 and record_names empties as well, so a test sets them after this call.
  g_log = ServiceLog{};
  harness::SetActiveServiceHost(&g_services);
}

void DetachServices() {
  harness::SetActiveServiceHost(nullptr);
}

std::int32_t BatchResultOf(ServiceSet set) {
  return set == ServiceSet::kA ? 1001 : 2002;
}

HostArray ServiceArray(ServiceSet set) {
  return harness::ServiceTable(static_cast<int>(set));
}

std::int32_t ZPK_HOST_CDECL RecordProgress(std::int32_t index, const char* text, void* user_data) {
  g_log.calls.push_back("progress " + std::to_string(index));
  // The text is copied into a string and stays readable after the call; user_data is kept as a
  // bare pointer.
  g_log.progress.push_back({index, text, user_data});
  return g_log.progress_answer;
}

RequestBytes MakeRequest(const RequestFields& fields) {
  RequestBytes request;
  request.set_unread_words(0xA5A5A5A5u);
  request.set_directory(fields.directory);
  request.set_files(fields.file_names, fields.file_count);
  request.set_callback(fields.callback, fields.user_data);
  request.set_result_out(fields.result_out);
  return request;
}

}  // namespace varlo::testing
