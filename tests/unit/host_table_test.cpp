/*
 * Checks how a table of host service pointers takes over an array passed to Bind and hands the
 * entries back by slot number, counted from 1. Each test builds a fresh table, binds fake pointers
 * and reads slots back without calling any of them. An accepted call overwrites only the slots its
 * count covers, up to 19; a refused call clears the initialised state but leaves earlier slots in
 * place. The order of Bind calls therefore matters, and the cases replay whole sequences.
 */
#include "batch/host_table.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace varlo::plugin {
namespace {

// Distinct addresses that are never called: entry k of array `tag` is tag * 0x100 + k + 1.
ServiceEntry Entry(std::uintptr_t tag, std::size_t k) {
  // Array 0xA gives 0xA01 for entry 0, and array 0xB gives 0xB0C for entry 11. The + 1 keeps the
  // first entry from being null even for tag 0, and k must stay below 0x100 so that arrays do not
  // overlap.
  return reinterpret_cast<ServiceEntry>(tag * 0x100 + k + 1);
}

// Arrays of exactly the length given, so that a read past what Bind may read shows under
// the address sanitizer.
template <std::size_t N>
std::array<ServiceEntry, N> HostArray(std::uintptr_t tag) {
  std::array<ServiceEntry, N> entries{};
  for (std::size_t k = 0; k < N; ++k) entries[k] = Entry(tag, k);
  return entries;
}

// One array fills every slot and the other has just the smallest accepted count, so a mix of the
// two shows which call wrote which slot.
const std::array<ServiceEntry, 19> kArrayA = HostArray<19>(0xA);
const std::array<ServiceEntry, 12> kArrayB = HostArray<12>(0xB);

struct BindCall {
  std::int32_t version;
  const ServiceEntry* entries;  // null for every refused call: a refusal reads nothing
  std::int32_t count;
};

// The calls run in order on one table, and the expected state is the one after the last of them.
struct BindCase {
  const char* name;
  std::vector<BindCall> calls;
  bool initialised;
  // Per slot 1..19: 'A' or 'B' for that array's entry k - 1, '-' for null.
  std::string slots;
};

TEST(HostTable, BindCopiesVersion1ArraysOfAtLeast12EntriesAndKeepsSlotsOnARefusal) {
  const std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::vector<BindCase> cases = {
      {"fresh table", {}, false, "-------------------"},
      {"count 12", {{1, kArrayB.data(), 12}}, true, "BBBBBBBBBBBB-------"},
      {"count 11", {{1, nullptr, 11}}, false, "-------------------"},
      {"count 19", {{1, kArrayA.data(), 19}}, true, "AAAAAAAAAAAAAAAAAAA"},
      {"count 1000 reads 19", {{1, kArrayA.data(), 1000}}, true, "AAAAAAAAAAAAAAAAAAA"},
      {"count 0", {{1, nullptr, 0}}, false, "-------------------"},
      {"count -1", {{1, nullptr, -1}}, false, "-------------------"},
      {"most negative count", {{1, nullptr, kMin}}, false, "-------------------"},
      {"version 0", {{0, nullptr, 19}}, false, "-------------------"},
      {"version 2", {{2, nullptr, 19}}, false, "-------------------"},
      {"version -1", {{-1, nullptr, 1000}}, false, "-------------------"},
      {"refused after accepted: version",
       {{1, kArrayA.data(), 19}, {2, nullptr, 19}},
       false,
       "AAAAAAAAAAAAAAAAAAA"},
      {"refused after accepted: count",
       {{1, kArrayA.data(), 19}, {1, nullptr, 11}},
       false,
       "AAAAAAAAAAAAAAAAAAA"},
      {"19 then 12 keeps 13..19",
       {{1, kArrayA.data(), 19}, {1, kArrayB.data(), 12}},
       true,
       "BBBBBBBBBBBBAAAAAAA"},
      {"accepted, refused, accepted",
       {{1, kArrayA.data(), 19}, {0, nullptr, 19}, {1, kArrayB.data(), 12}},
       true,
       "BBBBBBBBBBBBAAAAAAA"},
      {"12 then 1000",
       {{1, kArrayB.data(), 12}, {1, kArrayA.data(), 1000}},
       true,
       "AAAAAAAAAAAAAAAAAAA"},
  };
  for (const BindCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostTable table;
    for (const BindCall& call : c.calls) table.Bind(call.version, call.entries, call.count);
    EXPECT_EQ(table.initialised(), c.initialised);
    // An assertion rather than an expectation, because the loop below indexes the string by slot
    // and must not run past a row that is too short.
    ASSERT_EQ(c.slots.size(), static_cast<std::size_t>(kSlotCount));
    for (std::int32_t number = 1; number <= kSlotCount; ++number) {
      const auto k = static_cast<std::size_t>(number - 1);
      const char from = c.slots[k];
      // The B entries are recomputed instead of read from kArrayB, which has only 12: a mistaken B
      // in slots 13 to 19 then fails the comparison rather than reading past the array.
      const ServiceEntry expected = from == 'A'   ? kArrayA[k]
                                    : from == 'B' ? Entry(0xB, k)
                                                  : nullptr;
      EXPECT_EQ(table.slot(number), expected) << "slot " << number;
    }
  }
}

TEST(HostTable, TheTableKeepsCopiesNotTheHostsArray) {
  HostTable table;
  std::array<ServiceEntry, 19> entries = HostArray<19>(0xD);
  table.Bind(1, entries.data(), 19);
  // Clearing the source after Bind makes a table that merely kept the pointer return null for
  // every slot.
  entries.fill(nullptr);
  for (std::int32_t number = 1; number <= kSlotCount; ++number) {
    EXPECT_EQ(table.slot(number), Entry(0xD, static_cast<std::size_t>(number - 1)));
  }
}

TEST(HostTable, SlotNumbersOutside1To19HaveNoService) {
  HostTable table;
  // The table is filled first, so a null below comes from the slot number and not from an empty
  // table.
  table.Bind(1, kArrayA.data(), 19);
  EXPECT_EQ(table.slot(0), nullptr);
  EXPECT_EQ(table.slot(20), nullptr);
  EXPECT_EQ(table.slot(-1), nullptr);
}

}  // namespace
}  // namespace varlo::plugin
