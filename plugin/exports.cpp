// The boundary layer: reads the host's byte layouts, keeps the process-wide service table
// and batch state, and hands over to the portable batch. Each entry point catches
// everything, so a failure inside becomes a plain integer answer.
#include "plugin/exports.hpp"

#include <cstdint>
#include <new>
#include <type_traits>

#include "batch/batch.hpp"
#include "batch/host_table.hpp"
#include "bytes/le_bytes.hpp"
#include "plugin/plugin_abi.hpp"
#include "plugin/plugin_identity.hpp"

namespace {

using varlo::plugin::BatchHost;
using varlo::plugin::BatchImporter;
using varlo::plugin::HostTable;
using varlo::plugin::ServiceEntry;
namespace identity = varlo::plugin::identity;
namespace info_field = varlo::plugin::abi::plugin_info;
namespace request_field = varlo::plugin::abi::import_request;

// The host's services as the plug-in calls them.
using NoArgumentService = std::int32_t(VARLO_CDECL*)();
using CreateRecordService = std::int32_t(VARLO_CDECL*)(std::uint8_t* header, char* name);
using WriteSamplesService = std::int32_t(VARLO_CDECL*)(float* block, std::int32_t channels,
                                                       std::int32_t frames);
using HostProgressCallback = std::int32_t(VARLO_CDECL*)(std::int32_t index, const char* text,
                                                        void* user_data);
// The portable batch calls the callback through its own pointer type; it must be the host's.
static_assert(std::is_same_v<HostProgressCallback, varlo::plugin::ProgressCallback>);

// Static storage: the host keeps these addresses for as long as the library is loaded. The
// two names are separate objects so that the host sees two different addresses.
constinit const auto kPluginName = identity::StoredCopy(identity::kPluginName);
constinit const auto kFormatName = identity::StoredCopy(identity::kFormatName);
constinit const auto kFileFilter = identity::StoredCopy(identity::kFileFilter);
constinit const auto kTypeKey = identity::StoredCopy(identity::kTypeKey);
static_assert(kFileFilter.size() == 34 + 1);

constinit HostTable g_host_table;

// The batch state is built on first use and never destroyed, so that neither loading nor
// unloading the library runs any of the plug-in's code.
class LazyBatchImporter {
 public:
  BatchImporter& Get() {
    if (instance_ == nullptr) instance_ = ::new (static_cast<void*>(storage_)) BatchImporter();
    return *instance_;
  }
  BatchImporter* IfBuilt() { return instance_; }

 private:
  alignas(BatchImporter) unsigned char storage_[sizeof(BatchImporter)]{};
  BatchImporter* instance_ = nullptr;
};

constinit LazyBatchImporter g_importer;

std::uint32_t AddressWord(const void* address) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address));
}

template <typename Pointer>
Pointer WordAddress(const std::uint8_t* record, std::size_t offset) {
  return reinterpret_cast<Pointer>(
      static_cast<std::uintptr_t>(varlo::load_u32_le(record + offset)));
}

template <typename Service>
Service SlotAs(std::int32_t slot) {
  return reinterpret_cast<Service>(g_host_table.slot(slot));
}

// The bound service table seen as the portable batch's host. The pointers are taken once,
// when the batch starts; the host does not rebind during a batch.
class ServiceTableHost final : public BatchHost {
 public:
  ServiceTableHost()
      : begin_batch_(SlotAs<NoArgumentService>(varlo::plugin::kBeginBatch)),
        create_record_(SlotAs<CreateRecordService>(varlo::plugin::kCreateRecord)),
        write_samples_(SlotAs<WriteSamplesService>(varlo::plugin::kWriteSamples)),
        end_batch_(SlotAs<NoArgumentService>(varlo::plugin::kEndBatch)),
        batch_result_(SlotAs<NoArgumentService>(varlo::plugin::kBatchResult)) {}

  // Whether every service this batch would call is bound: a null one would be a jump to
  // address zero in the middle of the batch.
  bool CanRun(bool wants_result) const {
    return begin_batch_ != nullptr && create_record_ != nullptr && write_samples_ != nullptr &&
           end_batch_ != nullptr && (!wants_result || batch_result_ != nullptr);
  }

  void BeginBatch() override { begin_batch_(); }
  void EndBatch() override { end_batch_(); }
  std::int32_t BatchResult() override { return batch_result_(); }
  std::int32_t CreateRecord(std::uint8_t* header, char* name) override {
    return create_record_(header, name);
  }
  std::int32_t WriteSamples(float* block, std::int32_t channels, std::int32_t frames) override {
    return write_samples_(block, channels, frames);
  }

 private:
  NoArgumentService begin_batch_;
  CreateRecordService create_record_;
  WriteSamplesService write_samples_;
  NoArgumentService end_batch_;
  NoArgumentService batch_result_;
};

constexpr std::int32_t kAccepted = 0;
constexpr std::int32_t kFailed = 1;

}  // namespace

extern "C" {

std::int32_t VARLO_STDCALL ZPK_GetInfo(std::uint8_t* info) {
  try {
    if (info == nullptr) return 0;
    varlo::store_u32_le(info + info_field::kSize, info_field::kRecordSize);
    varlo::store_u32_le(info + info_field::kVersion, info_field::kVersionValue);
    varlo::store_u32_le(info + info_field::kPluginName, AddressWord(kPluginName.data()));
    varlo::store_u32_le(info + info_field::kFormatName, AddressWord(kFormatName.data()));
    varlo::store_u32_le(info + info_field::kFileFilter, AddressWord(kFileFilter.data()));
    varlo::store_u32_le(info + info_field::kTypeKey, AddressWord(kTypeKey.data()));
    varlo::store_u32_le(info + info_field::kWord24, info_field::kWord24Value);
    varlo::store_u32_le(info + info_field::kWord28, info_field::kWord28Value);
  } catch (...) {
  }
  return 0;
}

std::int32_t VARLO_STDCALL ZPK_Import(const std::uint8_t* request) {
  try {
    if (request == nullptr) return kFailed;
    varlo::plugin::BatchRequest batch;
    batch.directory = WordAddress<const char*>(request, request_field::kDirectory);
    batch.file_count = varlo::load_i32_le(request + request_field::kFileCount);
    batch.file_names = WordAddress<const char* const*>(request, request_field::kFileNames);
    batch.callback = WordAddress<HostProgressCallback>(request, request_field::kCallback);
    batch.user_data = WordAddress<void*>(request, request_field::kUserData);
    batch.result_out = WordAddress<std::int32_t*>(request, request_field::kResultOut);

    ServiceTableHost host;
    if (!host.CanRun(batch.result_out != nullptr)) return kFailed;
    return g_importer.Get().Import(batch, host);
  } catch (...) {
    return kFailed;
  }
}

std::int32_t VARLO_STDCALL ZPK_Init(std::int32_t version, const ServiceEntry* entries,
                                    std::int32_t count) {
  try {
    // A null array is refused like a short one: nothing read, the earlier binding kept.
    g_host_table.Bind(version, entries, entries != nullptr ? count : 0);
    return g_host_table.initialised() ? kAccepted : kFailed;
  } catch (...) {
    return kFailed;
  }
}

std::int32_t VARLO_STDCALL ZPK_Probe(const void* /*first*/, const void* /*second*/,
                                     std::int32_t /*third*/, const void* /*fourth*/,
                                     const void* /*fifth*/) {
  return 0;
}

void VARLO_STDCALL ZPK_Shutdown() {
  try {
    // Before the first batch there is no callback to forget.
    if (BatchImporter* importer = g_importer.IfBuilt()) importer->Shutdown();
  } catch (...) {
  }
}

}  // extern "C"
