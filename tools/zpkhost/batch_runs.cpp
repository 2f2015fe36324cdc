/*
 * Runs one described batch and closes its log in a fixed form. Each runner fills a request from
 * the BatchSpec, passes the host as the callback's user data, expects progress only while Import
 * runs, and leaves the answer and result word to NoteOutcome. The plug-in's run also needs an
 * active service host and a snapshot of the request around the call.
 */
#include "batch_runs.hpp"

#include "host_harness/request_snapshot.hpp"

namespace zpkhost {
namespace {

// Filler for the request words the plug-in must not read.
constexpr std::uint32_t kUnreadWord = 0xBAADF00Du;

// A batch that stored kResultUntouched itself would be noted as having stored nothing.
void NoteOutcome(ScriptedHost& host, std::int32_t answer, std::int32_t result_out,
                 bool with_result_out) {
  host.Note(EventKind::kAnswer, answer);
  if (!with_result_out) return;
  if (result_out == kResultUntouched) {
    host.Note(EventKind::kResultOutUntouched);
  } else {
    host.Note(EventKind::kResultOut, result_out);
  }
}

}  // namespace

std::int32_t RunPluginBatch(PluginLibrary& plugin, ScriptedHost& host, const BatchSpec& spec) {
  std::int32_t result_out = kResultUntouched;
  ImportRequestImage request;
  request.set_unread_words(kUnreadWord);
  request.set_directory(spec.directory);
  request.set_files(spec.names.data(), static_cast<std::int32_t>(spec.names.size()));
  if (spec.with_callback) request.set_callback(&ScriptedProgress, &host);
  if (spec.with_result_out) request.set_result_out(&result_out);
  ScriptedServices services(host);
  // Set before Import and cleared after it, because services is a local and the pointer must not
  // outlive it.
  SetActiveServiceHost(&services);
  // Taken once the request is complete: a setter called later would count as a change by the
  // plug-in.
  const varlo::harness::RequestSnapshot lent(request.data());
  ExpectProgressFor(&host);
  const std::int32_t answer = plugin.Import(request.data());
  ExpectProgressFor(nullptr);
  SetActiveServiceHost(nullptr);
  for (const std::string& change : lent.Changes())
    host.Fault("the plug-in changed what the host lent it: " + change);
  NoteOutcome(host, answer, result_out, spec.with_result_out);
  return answer;
}

std::int32_t RunCoreBatch(varlo::plugin::BatchImporter& importer, ScriptedHost& host,
                          const BatchSpec& spec) {
  std::int32_t result_out = kResultUntouched;
  varlo::plugin::BatchRequest request;
  request.directory = spec.directory;
  request.file_count = static_cast<std::int32_t>(spec.names.size());
  request.file_names = spec.names.data();
  if (spec.with_callback) {
    request.callback = &ScriptedProgress;
    request.user_data = &host;
  }
  if (spec.with_result_out) request.result_out = &result_out;
  ScriptedBatchHost batch_host(host);
  ExpectProgressFor(&host);
  const std::int32_t answer = importer.Import(request, batch_host);
  ExpectProgressFor(nullptr);
  NoteOutcome(host, answer, result_out, spec.with_result_out);
  return answer;
}

}  // namespace zpkhost
