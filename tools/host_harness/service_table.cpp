/*
 * Builds arrays of function addresses whose calls end up at one shared ServiceHost pointer. Each
 * stub is a template instance with its table number compiled in, so a call without context still
 * tells the host which array it came through. SetActiveServiceHost has to come before the calls
 * that should reach a host; ServiceTable itself needs none.
 */
#include "host_harness/service_table.hpp"

#include <utility>

namespace varlo::harness {
namespace {

// Not owned: a host must be replaced or set to null here before it is destroyed, or the next
// service call uses a dead object.
ServiceHost* active_host = nullptr;

template <int Table>
std::int32_t ZPK_HOST_CDECL BeginBatchService() {
  if (active_host != nullptr) active_host->BeginBatch(Table);
  return 0;
}

template <int Table>
std::int32_t ZPK_HOST_CDECL CreateRecordService(std::uint8_t* header, char* name) {
  return active_host != nullptr ? active_host->CreateRecord(Table, header, name) : 1;
}

template <int Table>
std::int32_t ZPK_HOST_CDECL WriteSamplesService(const float* block, std::int32_t channels,
                                                std::int32_t frames) {
  return active_host != nullptr ? active_host->WriteSamples(Table, block, channels, frames) : 1;
}

template <int Table>
std::int32_t ZPK_HOST_CDECL EndBatchService() {
  if (active_host != nullptr) active_host->EndBatch(Table);
  return 0;
}

template <int Table>
std::int32_t ZPK_HOST_CDECL BatchResultService() {
  return active_host != nullptr ? active_host->BatchResult(Table) : 0;
}

// The caller removes cdecl arguments, so a stub without parameters is safe whatever the
// plug-in pushes.
template <int Table, std::int32_t Slot>
std::int32_t ZPK_HOST_CDECL UnexpectedService() {
  if (active_host != nullptr) active_host->UnexpectedCall(Table, Slot);
  return 1;
}

template <int Table, std::size_t... Index>
ServiceArray MakeTable(std::index_sequence<Index...>) {
  // Every slot starts as the reporting stub, Index 0 giving slot 1; the lines below overwrite the
  // five served slots, so they must come after this.
  ServiceArray table = {FunctionWord(&UnexpectedService<Table, std::int32_t{Index} + 1>)...};
  table[kSlotBeginBatch - 1] = FunctionWord(&BeginBatchService<Table>);
  table[kSlotCreateRecord - 1] = FunctionWord(&CreateRecordService<Table>);
  table[kSlotWriteSamples - 1] = FunctionWord(&WriteSamplesService<Table>);
  table[kSlotEndBatch - 1] = FunctionWord(&EndBatchService<Table>);
  table[kSlotBatchResult - 1] = FunctionWord(&BatchResultService<Table>);
  return table;
}

template <int Table>
ServiceArray MakeTable() {
  return MakeTable<Table>(std::make_index_sequence<kServiceSlots>());
}

}  // namespace

void SetActiveServiceHost(ServiceHost* host) {
  active_host = host;
}

ServiceArray ServiceTable(int table) {
  static const std::array<ServiceArray, kServiceTables> tables = {MakeTable<0>(), MakeTable<1>(),
                                                                  MakeTable<2>(), MakeTable<3>()};
  // The remainder keeps the index in range: table 5 gives table 1.
  return tables[static_cast<std::size_t>(table) % kServiceTables];
}

}  // namespace varlo::harness
