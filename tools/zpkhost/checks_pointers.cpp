// A plug-in must copy what the host lends it for the length of a call: the service array,
// the ImportRequest, its texts and its callback. Here everything lent is taken back after
// the call (overwritten with traps, then made inaccessible) and the plug-in run again.
#include <algorithm>
#include <cstring>

#include "batch_runs.hpp"
#include "checks.hpp"
#include "guard_memory.hpp"
#include "sample_files.hpp"

namespace zpkhost {
namespace {

// Services and a callback that only say they were reached through memory taken back.
constexpr int kTrapTable = 3;

bool stale_callback_called = false;
std::int32_t ZPK_HOST_CDECL StaleCallback(std::int32_t, const char*, void*) {
  stale_callback_called = true;
  return 1;
}

std::vector<SampleFile> TwoFiles() {
  varlo::age::HeaderSpec spec;
  spec.channel_count = 1;
  return {{"first.dat", AgeFileImage(spec, ScrambledWords(300, 6))},
          {"second.dat", AgeFileImage(spec, ScrambledWords(200, 7))}};
}

char* CopyText(GuardedBlock& block, std::size_t at, const std::string& text) {
  char* place = reinterpret_cast<char*>(block.data()) + at;
  std::memcpy(place, text.c_str(), text.size() + 1);
  return place;
}

// The first batch's request with everything it points to in memory of its own, so that
// all of it can be taken back once the batch has returned.
class LentRequest {
 public:
  LentRequest(const std::string& directory, ScriptedHost& host) {
    const char* first_name = CopyText(texts_, kNameAt, "first.dat");
    varlo::store_u32_le(name_array_.data(), AddressWord(first_name));
    varlo::store_u32_le(name_array_.data() + 4, AddressWord(first_name));
    ImportRequestImage request;
    request.set_directory(CopyText(texts_, 0, directory));
    request.set_files(reinterpret_cast<const char* const*>(name_array_.data()), 2);
    request.set_callback(&ScriptedProgress, &host);
    request.set_result_out(reinterpret_cast<std::int32_t*>(result_.data()));
    std::memcpy(request_.data(), request.data(), kRequestSize);
  }

  const std::uint8_t* data() const { return request_.data(); }

  // Poisons first, so a plug-in that kept a pointer meets traps and wrong texts, then makes
  // it all inaccessible.
  void TakeBack() {
    ImportRequestImage poisoned;
    poisoned.set_directory(CopyText(texts_, 0, "Q:\\taken back\\"));
    CopyText(texts_, kNameAt, "taken-back.dat");
    poisoned.set_callback(&StaleCallback, nullptr);
    std::memcpy(request_.data(), poisoned.data(), kRequestSize);
    varlo::store_u32_le(result_.data(), 0x7E7E7E7Eu);
    request_.Revoke("the ImportRequest of an earlier batch");
    texts_.Revoke("the texts of an earlier batch's ImportRequest");
    name_array_.Revoke("the file names of an earlier batch's ImportRequest");
    result_.Revoke("the ResultOut of an earlier batch's ImportRequest");
  }

 private:
  static constexpr std::size_t kNameAt = 600;
  GuardedBlock texts_{1024, "past the host's texts"};
  GuardedBlock name_array_{2 * 4, "past the host's array of file names"};
  GuardedBlock result_{4, "past the host's ResultOut"};
  GuardedBlock request_{kRequestSize, "past the end of the 40-byte ImportRequest"};
};

// What the two batches show about memory the plug-in should no longer use.
void ReportKeptPointers(const ScriptedHost& first_host, const ScriptedHost& second_host,
                        const InfoBytes& old_info, CheckReport& report) {
  std::vector<HostEvent> trapped;
  for (const ScriptedHost* host : {&first_host, &second_host})
    for (const HostEvent& event : host->events())
      if (event.table == kTrapTable) trapped.push_back(event);
  if (!trapped.empty())
    report.Fail("the plug-in called services through the host's array after ZPK_Init returned (" +
                DescribeEvents(trapped) + "): it kept the array instead of copying the pointers");
  const std::vector<HostEvent>& second = second_host.events();
  auto any = [&](auto predicate) { return std::any_of(second.begin(), second.end(), predicate); };
  if (!any([](const HostEvent& e) { return e.kind == EventKind::kCreateRecord; }))
    report.Fail("the second batch made no record: " + DescribeEvents(second));
  const bool progress = any([](const HostEvent& e) {
    return e.kind == EventKind::kProgress || e.kind == EventKind::kForeignUserData;
  });
  if (stale_callback_called || progress)
    report.Fail("the plug-in called the callback of an earlier request in a batch without one");
  if (std::any_of(old_info.begin(), old_info.end(), [](std::uint8_t b) { return b != 0xC3; }))
    report.Fail("the plug-in wrote into a PluginInfo after ZPK_GetInfo had returned");
}

}  // namespace

void CheckHostPointers(const CheckContext& context, CheckReport& report) {
  PluginLibrary plugin;
  if (!LoadForCheck(plugin, context, report)) return;
  const std::vector<SampleFile> files = TwoFiles();
  SampleDirectory directory(files);

  // The service array: after Init its entries point at traps, and then it goes away.
  GuardedBlock array(kServiceSlots * 4, "past the end of the host's service array");
  const ServiceArray services = ServiceTable(0);
  std::memcpy(array.data(), services.data(), sizeof services);
  if (plugin.Init(kServiceVersion, array.data(), kServiceSlots) != 0) {
    report.Fail("ZPK_Init refused 19 services");
    return;
  }
  const ServiceArray traps = ServiceTable(kTrapTable);
  std::memcpy(array.data(), traps.data(), sizeof traps);

  // A PluginInfo handed out earlier must not be written again by later calls.
  InfoBytes old_info{};
  plugin.GetInfo(old_info.data());
  old_info.fill(0xC3);

  ScriptedHost first_host;
  LentRequest request(directory.path(), first_host);
  {
    ScriptedServices first_services(first_host);
    SetActiveServiceHost(&first_services);
    ExpectProgressFor(&first_host);
    plugin.Import(request.data());
    ExpectProgressFor(nullptr);
    SetActiveServiceHost(nullptr);
  }
  request.TakeBack();
  array.Revoke("the host's service array after ZPK_Init returned");

  // The second batch, with a request of its own and neither callback nor ResultOut.
  ScriptedHost second_host;
  RunPluginBatch(plugin, second_host, {directory.path().c_str(), {"second.dat"}, false, false});
  plugin.Shutdown();

  ReportKeptPointers(first_host, second_host, old_info, report);
  ReportCallFaults(plugin, report);
  if (!report.failed())
    report.Info(
        "the service array, the ImportRequest, its texts, its name array, ResultOut and "
        "an earlier PluginInfo are not used once their call has returned");
}

}  // namespace zpkhost
