// The pieces of varlo serve below its HTTP: the served tree judges files by where they truly
// are, the pyramid cache builds once per version of a file and keeps within its budget, the
// work gate bounds those waiting, and the scan leaves unopened what it is told to.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "lib/campaign.hpp"
#include "lib/pyramid_cache.hpp"
#include "lib/served_tree.hpp"
#include "lib/work_gate.hpp"
#include "serve/http_server.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

namespace fs = std::filesystem;

// Writes recordings into temporary folders, hands them to the library pieces, and checks what
// those return and what their counters say. Channel count, frame count and seed are all a
// recording is made from here, so a test makes another version of a file by writing the same path
// with other values. The cache and gate tests also start threads, and read what a thread stored
// only after joining it. Request names, the gate and addresses are tested without files.
std::vector<std::uint8_t> Recording(int channels, std::size_t frames, std::uint32_t seed = 1) {
  age::HeaderSpec spec;
  spec.channel_count = static_cast<std::int8_t>(channels);
  return AgeImage(spec, PatternWords(static_cast<std::size_t>(channels), frames, seed));
}

TEST(ServedTree, HoldsOnlyTheFilesWhereTheyTrulyAre) {
  TempDir dir;
  fs::create_directories(dir.File("served/deep"));
  fs::create_directories(dir.File("served-too"));
  const std::string inside = dir.Write("served/a.dat", Recording(1, 10));
  dir.Write("served/deep/b.dat", Recording(1, 10));
  dir.Write("served-too/c.dat", Recording(1, 10));
  const std::string named = dir.Write("named.dat", Recording(1, 10));
  const std::string outside = dir.Write("outside.dat", Recording(1, 10));
  // The path of this link lies under served and its target does not, so comparing the path as
  // written would let it in. The next link stays inside. The third is a directory in the middle of
  // a path, so looking only at the last component for a link would miss it.
  fs::create_symlink(outside, dir.File("served/out.dat"));
  fs::create_symlink(inside, dir.File("served/deep/in.dat"));
  fs::create_symlink(dir.File("served-too"), dir.File("served/sideways"));
  // One root is a directory, one a single file and one does not exist. The missing one must
  // neither throw nor keep the other two from being served.
  const lib::ServedTree tree({dir.File("served"), named, dir.File("missing")});
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"served/a.dat", true},
      {"served/deep/b.dat", true},
      {"served/deep/../a.dat", true},  // resolved, it is inside; requests refuse ".." anyway
      {"served/deep/in.dat", true},    // a link that stays inside
      {"served/out.dat", false},       // a link that leads out
      {"served/sideways/c.dat", false},
      {"served-too/c.dat", false},  // a name that begins like the served directory's
      {"named.dat", true},
      {"outside.dat", false},
      {"served", false},  // a directory is no file
      {"served/nothing.dat", false},
  };
  for (const auto& c : cases) {
    // Inside answers with the resolved path, or with an empty string for a path the tree does not
    // hold.
    const std::string canonical = tree.Inside(dir.File(c.path));
    EXPECT_EQ(!canonical.empty(), c.inside) << c.path;
    if (c.inside) {
      EXPECT_EQ(canonical, fs::canonical(dir.File(c.path)).string()) << c.path;
    }
  }
}

TEST(ServedTree, RequestNamesThatClimbOrHideBytesAreRefused) {
  const struct {
    // A std::string and not a const char*, because one name holds a zero byte: with its length
    // given as 3 it keeps all of "a\0b", where a C string would end after "a".
    std::string name;
    bool problem;
    bool climbs;
  } cases[] = {
      {"camp/a.dat", false, false},
      {"/abs/a.dat", false, false},
      {"camp/../a.dat", false, true},
      {"..", false, true},
      {"../x", false, true},
      {"a..b.dat", false, false},
      {"camp/..x/a.dat", false, false},
      {"", true, false},
      {std::string("a\0b", 3), true, false},
      {"a\nb", true, false},
      {std::string(5000, 'a'), true, false},
  };
  // The two checks are independent. A name climbs only when a whole component is "..", so
  // "a..b.dat" and "camp/..x/a.dat" pass, and a climbing name is no problem to RequestNameProblem:
  // a caller needs both.
  for (const auto& c : cases) {
    EXPECT_EQ(!lib::RequestNameProblem(c.name).empty(), c.problem) << c.name;
    EXPECT_EQ(lib::ClimbsUp(c.name), c.climbs) << c.name;
  }
}

TEST(PyramidCache, BuildsOncePerVersionOfAFileWhoeverAsks) {
  TempDir dir;
  const std::string path = dir.Write("a.dat", Recording(2, 50'000));
  lib::PyramidCache cache(std::size_t{64} << 20);
  std::vector<std::thread> askers;
  std::vector<std::shared_ptr<const lib::Pyramid>> got(8);
  for (std::size_t i = 0; i < got.size(); ++i) {
    // Each thread opens the file for itself and writes only its own element of got, which has its
    // full size already, so no lock is needed. The index is captured by value because the loop
    // goes on changing it.
    askers.emplace_back([&, i] {
      AgeFile file = AgeFile::Open(path);
      got[i] = cache.Get(path, file).pyramid;
    });
  }
  for (std::thread& t : askers) t.join();
  EXPECT_EQ(cache.builds(), 1u);
  // Compares pointers: all eight hold the same pyramid, not equal copies.
  for (const auto& pyramid : got) EXPECT_EQ(pyramid, got.front());
  EXPECT_EQ(cache.held_bytes(), got.front()->bytes());

  // Another version of the file, of another size: built anew.
  dir.Write("a.dat", Recording(2, 60'000, 7));
  AgeFile changed = AgeFile::Open(path);
  const lib::PyramidCache::Lookup again = cache.Get(path, changed);
  EXPECT_EQ(cache.builds(), 2u);
  ASSERT_TRUE(again.pyramid);
  EXPECT_EQ(again.pyramid->frames(), 60'000);
  // The old version no longer counts towards the held bytes, although got still keeps its pyramid
  // alive.
  EXPECT_EQ(cache.held_bytes(), again.pyramid->bytes());
}

TEST(PyramidCache, LetsTheLeastRecentlyUsedGoToKeepWithinItsBudget) {
  TempDir dir;
  const std::size_t each = lib::Pyramid::BytesFor(100'000, 4);
  // Two and a half pyramids: a third would need three times each, so one has to go.
  lib::PyramidCache cache(2 * each + each / 2);  // room for two
  std::vector<std::string> paths;
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
    paths.push_back(dir.Write(name, Recording(4, 100'000)));
  }
  const auto get = [&](std::size_t i) {
    AgeFile file = AgeFile::Open(paths[i]);
    return cache.Get(paths[i], file);
  };
  const std::shared_ptr<const lib::Pyramid> first = get(0).pyramid;
  get(1);
  get(0);  // a is the most recently used now
  get(2);  // b goes
  // Four calls but three builds, as the second call for a found its pyramid. That call also left b
  // as the least recently used, so c pushed out b and not a.
  EXPECT_EQ(cache.builds(), 3u);
  EXPECT_LE(cache.held_bytes(), cache.budget());
  get(0);
  EXPECT_EQ(cache.builds(), 3u) << "a was kept";
  get(1);
  EXPECT_EQ(cache.builds(), 4u) << "b was let go";
  // A pyramid let go lives on for whoever holds it.
  EXPECT_EQ(first->frames(), 100'000);

  // One byte short of a single pyramid, so letting others go cannot help. The lookup says so and
  // gives no pyramid, and the build count of 0 shows that the size is judged before any building.
  lib::PyramidCache small(each - 1);
  AgeFile file = AgeFile::Open(paths[0]);
  const lib::PyramidCache::Lookup beyond = small.Get(paths[0], file);
  EXPECT_TRUE(beyond.beyond_budget);
  EXPECT_FALSE(beyond.pyramid);
  EXPECT_EQ(small.builds(), 0u);
}

TEST(WorkGate, TurnsAwayThoseBeyondTheWaitingItTakes) {
  lib::WorkGate gate(1, 1);
  std::optional<lib::WorkGate::Turn> held = gate.Enter();
  ASSERT_TRUE(held);
  bool waited = false;
  // The turn the waiter gets is a temporary that ends with this statement, so the gate is free
  // again after the join. The loop below must see the waiter in line first: otherwise the next
  // Enter here could take that place itself and block for good, since this thread holds the turn.
  std::thread waiter([&] { waited = gate.Enter().has_value(); });
  while (gate.waiting() == 0) std::this_thread::yield();
  EXPECT_FALSE(gate.Enter().has_value()) << "the one place in line is taken";
  // Has to come before the join, because the waiter cannot finish while the turn is held.
  held.reset();
  waiter.join();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(gate.Enter().has_value()) << "free again";
}

TEST(ScanInputs, LeavesUnopenedWhatItIsToldToKeepOut) {
  TempDir dir;
  dir.Write("a.dat", Recording(1, 10));
  dir.Write("b.dat", Recording(1, 10));
  std::vector<std::string> errors;
  const std::vector<lib::ScanEntry> entries =
      lib::ScanInputs({dir.path()}, false, errors, lib::Dash::kPath, [](const std::string& path) {
        return path.ends_with("b.dat") ? std::string("kept out") : std::string();
      });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].accepted && entries[0].header_read);
  // The file kept out still has its entry, with the callback's words as the reason, and is not
  // counted as an error.
  EXPECT_FALSE(entries[1].accepted || entries[1].header_read);
  EXPECT_EQ(entries[1].reason, "kept out");
  EXPECT_TRUE(errors.empty());
}

// Only an address of this machine alone passes without the warning about other machines.
TEST(ServeAddress, LoopbackOnlyForThisMachinesOwnAddresses) {
  const struct {
    const char* address;
    bool loopback;
  } cases[] = {
      {"127.0.0.1", true},        {"127.255.0.9", true},   {"::1", true},
      {"localhost", true},        {"0.0.0.0", false},      {"::", false},
      {"10.0.0.1", false},        {"192.168.1.20", false}, {"128.0.0.1", false},
      {"::ffff:10.0.0.1", false}, {"fe80::1", false},
  };
  for (const auto& c : cases) EXPECT_EQ(serve::IsLoopback(c.address), c.loopback) << c.address;
}

}  // namespace
}  // namespace varlo::testing
