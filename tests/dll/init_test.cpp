// Binding the host's services: which calls are accepted, how much of the host's array is
// read, and which services a later Import reaches.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dll_fixture.hpp"

namespace varlo::testing {
namespace {

// Two pages, the second one unreadable: entries placed at the end of the first page fault
// as soon as the plug-in reads one entry beyond them, and the second page's address faults
// on any read at all.
class GuardedMemory {
 public:
  GuardedMemory() {
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    page_ = system.dwPageSize;
    base_ = static_cast<std::uint8_t*>(
        ::VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    if (base_ != nullptr) ::VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
  }
  ~GuardedMemory() {
    if (base_ != nullptr) ::VirtualFree(base_, 0, MEM_RELEASE);
  }
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;

  bool ready() const { return base_ != nullptr; }
  // The first `count` entries of `array`, ending right at the unreadable page.
  const std::uint32_t* EntriesAtEdge(const HostArray& array, std::size_t count) {
    auto* place = reinterpret_cast<std::uint32_t*>(base_ + page_) - count;
    std::copy_n(array.begin(), count, place);
    return place;
  }
  const std::uint32_t* Unreadable() const {
    return reinterpret_cast<const std::uint32_t*>(base_ + page_);
  }

 private:
  std::size_t page_ = 0;
  std::uint8_t* base_ = nullptr;
};

class InitTest : public PluginDllTest {
 protected:
  // Runs an empty batch with a place for its answer: the calls and the value at ResultOut
  // show which set of services the slots hold.
  void ExpectBatchReaches(ServiceSet set) {
    Services().calls.clear();
    std::int32_t result = -7;
    EXPECT_EQ(Import({.result_out = &result}), 0);
    const std::string tag = set == ServiceSet::kA ? "A " : "B ";
    const std::vector<std::string> expected = {tag + "BeginBatch", tag + "EndBatch",
                                               tag + "BatchResult"};
    EXPECT_EQ(Services().calls, expected);
    EXPECT_EQ(result, BatchResultOf(set));
  }
  void ExpectBatchReachesNothing() {
    Services().calls.clear();
    std::int32_t result = -7;
    EXPECT_EQ(Import({.result_out = &result}), 1);
    EXPECT_TRUE(Services().calls.empty());
    EXPECT_EQ(result, -7);
  }
};

TEST_F(InitTest, VersionAndCountDecideAndRefusedCallsKeepTheEarlierServices) {
  const struct {
    std::int32_t version;
    std::int32_t count;
    bool accepted;
  } cases[] = {
      {1, 12, true},  {1, 19, true},  {1, 1000, true}, {1, 11, false}, {1, 0, false},
      {1, -1, false}, {0, 12, false}, {2, 12, false},  {2, 19, false}, {-1, 19, false},
  };
  const HostArray set_a = ServiceArray(ServiceSet::kA);
  const HostArray set_b = ServiceArray(ServiceSet::kB);
  GuardedMemory memory;
  ASSERT_TRUE(memory.ready());

  for (const auto& c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + ", count " + std::to_string(c.count));
    ASSERT_EQ(Bind(set_a), 0);
    // An accepted call reads exactly min(count, 19) entries and a refused one none: any
    // further read faults on the unreadable page.
    const std::uint32_t* entries =
        c.accepted ? memory.EntriesAtEdge(set_b, static_cast<std::size_t>(std::min(c.count, 19)))
                   : memory.Unreadable();
    EXPECT_EQ(dll().Init(c.version, entries, c.count), c.accepted ? 0 : 1);
    ExpectBatchReaches(c.accepted ? ServiceSet::kB : ServiceSet::kA);
  }
}

TEST_F(InitTest, ARefusedFirstCallBindsNothing) {
  const HostArray set_a = ServiceArray(ServiceSet::kA);
  const std::int32_t refusals[][2] = {{2, 19}, {1, 11}};
  for (const auto& refusal : refusals) {
    EXPECT_EQ(dll().Init(refusal[0], set_a.data(), refusal[1]), 1);
    ExpectBatchReachesNothing();
  }
  // A null array is refused like a short one.
  EXPECT_EQ(dll().Init(1, nullptr, 19), 1);
  ExpectBatchReachesNothing();
}

TEST_F(InitTest, AShorterRebindReplacesTheFirstTwelveSlots) {
  const HostArray set_a = ServiceArray(ServiceSet::kA);
  const HostArray set_b = ServiceArray(ServiceSet::kB);
  ASSERT_EQ(dll().Init(1, set_a.data(), 19), 0);
  ASSERT_EQ(dll().Init(1, set_b.data(), 12), 0);
  ExpectBatchReaches(ServiceSet::kB);
}

TEST_F(InitTest, TheHostsArrayMayChangeOrGoAwayAfterInit) {
  HostArray host_array = ServiceArray(ServiceSet::kA);
  ASSERT_EQ(dll().Init(1, host_array.data(), 19), 0);
  host_array = ServiceArray(ServiceSet::kB);
  ExpectBatchReaches(ServiceSet::kA);
  host_array.fill(0);
  ExpectBatchReaches(ServiceSet::kA);

  auto memory = std::make_unique<GuardedMemory>();
  ASSERT_TRUE(memory->ready());
  ASSERT_EQ(dll().Init(1, memory->EntriesAtEdge(ServiceArray(ServiceSet::kB), 19), 19), 0);
  memory.reset();  // the array's pages are released
  ExpectBatchReaches(ServiceSet::kB);
}

}  // namespace
}  // namespace varlo::testing
