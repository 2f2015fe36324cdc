// A host that answers as a script says and writes down every call it gets, with the bytes
// it was handed. The validator runs the same script against the plug-in (through the
// service table) and against the portable core (as a BatchHost), then compares the two
// logs event by event and byte by byte.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "batch/batch.hpp"
#include "host_events.hpp"
#include "host_services.hpp"

namespace zpkhost {

struct HostScript {
  std::map<int, std::int32_t> create_answers;                 // by record number, from 1
  std::map<std::pair<int, int>, std::int32_t> write_answers;  // by record and call number
  std::map<int, std::int32_t> progress_answers;               // by report number, from 1
  std::map<int, std::string> names;  // by record number; "" writes nothing; default rec-N
  std::int32_t batch_result = 42;
};

class ScriptedHost {
 public:
  explicit ScriptedHost(HostScript script = {}) : script_(std::move(script)) {}

  // Numbering of records and reports starts again with every batch.
  void BeginBatch(int table);
  std::int32_t CreateRecord(int table, std::uint8_t* header, char* name);
  std::int32_t WriteSamples(int table, const float* block, std::int32_t channels,
                            std::int32_t frames);
  void EndBatch(int table);
  std::int32_t BatchResult(int table);
  void UnexpectedCall(int table, std::int32_t slot);
  std::int32_t Progress(std::int32_t index, const char* text);
  // What the caller saw itself: ZPK_Import's answer, what ResultOut holds, a callback
  // that got user data other than this host.
  void Note(EventKind kind, std::int32_t value = 0);

  const std::vector<HostEvent>& events() const { return events_; }
  // Breaches the comparison cannot show: a name buffer not handed over blank, a progress
  // text that changed before the next report, a request the plug-in changed.
  const std::vector<std::string>& faults() const { return faults_; }
  void Fault(std::string text) { faults_.push_back(std::move(text)); }

 private:
  void WatchProgressText();
  void Add(HostEvent event);

  HostScript script_;
  std::vector<HostEvent> events_;
  std::vector<std::string> faults_;
  int record_ = 0;
  int write_call_ = 0;
  int report_ = 0;
  const char* last_text_ = nullptr;
  std::string last_text_copy_;
};

// The services of the plug-in's tables, forwarded to a ScriptedHost.
class ScriptedServices final : public ServiceHost {
 public:
  explicit ScriptedServices(ScriptedHost& host) : host_(host) {}
  void BeginBatch(int table) override { host_.BeginBatch(table); }
  std::int32_t CreateRecord(int table, std::uint8_t* header, char* name) override {
    return host_.CreateRecord(table, header, name);
  }
  std::int32_t WriteSamples(int table, const float* block, std::int32_t channels,
                            std::int32_t frames) override {
    return host_.WriteSamples(table, block, channels, frames);
  }
  void EndBatch(int table) override { host_.EndBatch(table); }
  std::int32_t BatchResult(int table) override { return host_.BatchResult(table); }
  void UnexpectedCall(int table, std::int32_t slot) override { host_.UnexpectedCall(table, slot); }

 private:
  ScriptedHost& host_;
};

// The same host for the portable core's batch.
class ScriptedBatchHost final : public varlo::plugin::BatchHost {
 public:
  explicit ScriptedBatchHost(ScriptedHost& host) : host_(host) {}
  void BeginBatch() override { host_.BeginBatch(0); }
  void EndBatch() override { host_.EndBatch(0); }
  std::int32_t BatchResult() override { return host_.BatchResult(0); }
  std::int32_t CreateRecord(std::uint8_t* header, char* name) override {
    return host_.CreateRecord(0, header, name);
  }
  std::int32_t WriteSamples(float* block, std::int32_t channels, std::int32_t frames) override {
    return host_.WriteSamples(0, block, channels, frames);
  }

 private:
  ScriptedHost& host_;
};

// The progress callback for both sides. user_data must be the ScriptedHost given to
// ExpectProgressFor; any other value is recorded as a fault of that host.
void ExpectProgressFor(ScriptedHost* host);
std::int32_t ZPK_HOST_CDECL ScriptedProgress(std::int32_t index, const char* text, void* user_data);

}  // namespace zpkhost
