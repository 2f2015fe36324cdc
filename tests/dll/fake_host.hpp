// The host's side of the boundary the way a host writes it: two sets of services (A and B,
// the harness's service tables 0 and 1) that record every call in one log, so a test can
// tell which set the plug-in reached, the progress callback, and the ImportRequest bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_harness/host_abi.hpp"
#include "host_harness/import_request.hpp"
#include "host_harness/service_table.hpp"
#include "support/recording_host.hpp"

namespace varlo::testing {

using harness::AddressWord;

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

// The one log every fake service writes to.
ServiceLog& Services();
// Clears the log and makes the logging services the ones both sets call.
void ResetServices();
// Leaves the services without a host: they answer refusal and log nothing.
void DetachServices();

// What set's BatchResult answers: the value at ResultOut tells which set was reached.
std::int32_t BatchResultOf(ServiceSet set);

using HostArray = harness::ServiceArray;
// All 19 entries of a host array: the recording services of `set` in slots 1, 2, 3, 7 and 9,
// a logging "must not be called" function in every other slot.
HostArray ServiceArray(ServiceSet set);

std::int32_t ZPK_HOST_CDECL RecordProgress(std::int32_t index, const char* text, void* user_data);

struct RequestFields {
  const char* directory = nullptr;
  std::int32_t file_count = 0;
  const char* const* file_names = nullptr;
  harness::ProgressFunction callback = nullptr;
  void* user_data = nullptr;
  std::int32_t* result_out = nullptr;
};

using RequestBytes = harness::ImportRequestImage;
// The request's bytes; the words the plug-in does not read hold a pattern, not zeros.
RequestBytes MakeRequest(const RequestFields& fields);

}  // namespace varlo::testing
