// One batch with a ScriptedHost, run through the plug-in or through the portable core
// from the same description, so that the two logs can be compared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch/batch.hpp"
#include "plugin_library.hpp"
#include "scripted_host.hpp"

namespace zpkhost {

struct BatchSpec {
  const char* directory = nullptr;
  std::vector<const char*> names;  // null entries allowed
  bool with_callback = true;
  bool with_result_out = true;
};

// The value ResultOut holds before the batch; it stays when BatchResult is not stored.
inline constexpr std::int32_t kResultUntouched = -7777;

// Both log the answer and ResultOut as notes after the batch's own events. The plug-in's
// batch also compares the request and every text it lends with what the host handed over,
// and records each change as a fault of the host.
std::int32_t RunPluginBatch(PluginLibrary& plugin, ScriptedHost& host, const BatchSpec& spec);
std::int32_t RunCoreBatch(varlo::plugin::BatchImporter& importer, ScriptedHost& host,
                          const BatchSpec& spec);

}  // namespace zpkhost
