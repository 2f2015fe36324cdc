// A test program that ends in every way a test program can end, one case at a time (each
// run selects one with --gtest_filter, or none with a name that is not here): passing,
// failing, aborting, crashing inside a case or after the summary, and ending in the middle
// with status 0, as a crash does under wine when its status is lost. Only the verdict test runs it,
// to see each judged as it must be.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// A write through an address the compiler cannot see to be null, so that the program
// really faults instead of being optimised into a trap.
void WriteThroughNull() {
  volatile std::uintptr_t address = 0;
  *reinterpret_cast<volatile int*>(address) = 1;
}

TEST(Probe, Passes) {
  SUCCEED();
}

TEST(Probe, FailsAnExpectation) {
  EXPECT_EQ(1, 2);
}

TEST(Probe, Aborts) {
  std::abort();
}

TEST(Probe, WritesThroughNull) {
  WriteThroughNull();
}

TEST(Probe, EndsMidRunWithStatusZero) {
  std::_Exit(0);
}

TEST(Probe, CrashesAfterItsSummary) {
  std::atexit(&WriteThroughNull);
}

}  // namespace
