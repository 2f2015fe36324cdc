// The host's side of the boundary, as plain cdecl functions the way a host writes them:
// two sets of services (A and B) that record every call in one log, so a test can tell
// which set the plug-in reached, the progress callback, and the ImportRequest bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/host_table.hpp"
#include "plugin/exports.hpp"
#include "plugin/plugin_abi.hpp"
#include "support/recording_host.hpp"

namespace varlo::testing {

enum class ServiceSet : int { kA = 0, kB = 1 };

struct ProgressCall {
  std::int32_t index = 0;
  std::string text;
  void* user_data = nullptr;
};

struct ServiceLog {
  // "A BeginBatch", "A CreateRecord", "A WriteSamples 2000", "A EndBatch", "A BatchResult",
  // "progress 1"; a slot the plug-in must never call logs "A slot 4".
  std::vector<std::string> calls;
  std::vector<RecordedRecord> records;
  std::vector<ProgressCall> progress;
  // The name CreateRecord writes for the n-th record of the log; "record-n" beyond the list.
  std::vector<std::string> record_names;
  std::int32_t create_answer = 0;
  std::int32_t write_answer = 0;
  std::int32_t progress_answer = 0;
};

// The one log every fake service writes to; cleared by ResetServices.
ServiceLog& Services();
void ResetServices();

// What set's BatchResult answers: the value at ResultOut tells which set was reached.
std::int32_t BatchResultOf(ServiceSet set);

using HostArray = std::array<plugin::ServiceEntry, plugin::kSlotCount>;
// All 19 entries of a host array: the recording services of `set` in slots 1, 2, 3, 7 and 9,
// a logging "must not be called" function in every other slot.
HostArray ServiceArray(ServiceSet set);

std::int32_t VARLO_CDECL RecordProgress(std::int32_t index, const char* text, void* user_data);

using HostProgressCallback = std::int32_t(VARLO_CDECL*)(std::int32_t, const char*, void*);

struct RequestFields {
  const char* directory = nullptr;
  std::int32_t file_count = 0;
  const char* const* file_names = nullptr;
  HostProgressCallback callback = nullptr;
  void* user_data = nullptr;
  std::int32_t* result_out = nullptr;
};

using RequestBytes = std::array<std::uint8_t, plugin::abi::import_request::kMinRecordSize>;
// The request's bytes; the words the plug-in does not read hold a pattern, not zeros.
RequestBytes MakeRequest(const RequestFields& fields);

// An address or integer as the 32-bit argument word a host pushes.
std::uint32_t Word(const void* address);

}  // namespace varlo::testing
