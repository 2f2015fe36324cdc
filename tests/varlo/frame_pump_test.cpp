// An exception on either side of the frame pump, the caller's `take` or the reader thread's
// byte count, comes out of PumpFrames on the caller's thread once the reader has ended.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "convert/age_file.hpp"
#include "convert_fixture.hpp"
#include "lib/frame_pump.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

constexpr std::int64_t kFrames = 5000;
constexpr std::int64_t kBlockFrames = 100;

TEST(FramePump, AnExceptionOnEitherThreadComesOutOnTheCallersThread) {
  TempDir dir;
  const std::string path =
      dir.Write("in.dat", AgeImage(ScaledSpec(2, 7), PatternWords(2, kFrames)));
  const std::vector<int> channels = {1, 2};
  const lib::PumpRequest request{channels, 0, kFrames, kBlockFrames};

  {
    SCOPED_TRACE("the caller's take");
    AgeFile file = AgeFile::Open(path);
    std::int64_t taken = 0;
    const auto take = [&](const float*, std::int64_t frames) {
      if (taken >= 3 * kBlockFrames) throw std::runtime_error("no room for more");
      taken += frames;
      return true;
    };
    EXPECT_THROW(
        {
          try {
            lib::PumpFrames(file, request, take, [](std::int64_t) {});
          } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "no room for more");
            throw;
          }
        },
        std::runtime_error);
    EXPECT_EQ(taken, 3 * kBlockFrames);
  }
  {
    // Anything at all, not only a std::exception.
    SCOPED_TRACE("the reader thread's count of bytes");
    AgeFile file = AgeFile::Open(path);
    std::int64_t read = 0;
    const auto read_bytes = [&](std::int64_t bytes) {
      read += bytes;
      if (read > 0) throw 42;
    };
    EXPECT_THROW(lib::PumpFrames(
                     file, request, [](const float*, std::int64_t) { return true; }, read_bytes),
                 int);
  }
}

}  // namespace
}  // namespace varlo::testing
