// The host's 19 services as the plug-in sees them: an array of cdecl function pointers,
// slot k in entry k - 1. The plug-in calls five of them (BeginBatch 1, CreateRecord 2,
// WriteSamples 3, EndBatch 7, BatchResult 9); every other slot is a stub that only reports
// that it was called. The services carry no context, so each call goes to the one active
// ServiceHost. Several tables exist, told apart by their number, so that a host can see
// which of the arrays it handed over the plug-in is really calling.
#pragma once

#include <array>
#include <cstdint>

#include "host_harness/host_abi.hpp"

namespace varlo::harness {

inline constexpr int kServiceTables = 4;

class ServiceHost {
 public:
  virtual ~ServiceHost() = default;
  virtual void BeginBatch(int table) = 0;
  virtual std::int32_t CreateRecord(int table, std::uint8_t* header, char* name) = 0;
  virtual std::int32_t WriteSamples(int table, const float* block, std::int32_t channels,
                                    std::int32_t frames) = 0;
  virtual void EndBatch(int table) = 0;
  virtual std::int32_t BatchResult(int table) = 0;
  // A slot the plug-in has no business calling.
  virtual void UnexpectedCall(int table, std::int32_t slot) = 0;
};

// Services with no active host answer refusal and do nothing.
void SetActiveServiceHost(ServiceHost* host);

// One 32-bit function address per slot, as ZPK_Init receives them.
using ServiceArray = std::array<std::uint32_t, kServiceSlots>;
// Table 0 to kServiceTables - 1.
ServiceArray ServiceTable(int table);

}  // namespace varlo::harness
