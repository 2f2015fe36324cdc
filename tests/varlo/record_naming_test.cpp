// Record names from the RecordHeader, and their uniqueness within a run.
#include <gtest/gtest.h>

#include "bytes/byte_fields.hpp"
#include "common/record_naming.hpp"
#include "record/record_header.hpp"

namespace varlo::testing {
namespace {

record::HeaderBytes Header(std::string_view identifier, std::int32_t start) {
  record::HeaderBytes header{};
  // Defaults go in before the two fields under test, so they cannot overwrite the caller's values.
  record::SetHeaderDefaults(header);
  PutText(header, record::kIdentifier, record::kIdentifierWidth, identifier);
  PutInt32(header, record::kStartTime, start);
  return header;
}

TEST(RecordNaming, BaseNameFromIdentifierAndStart) {
  struct Case {
    std::string_view identifier;
    std::int32_t start;
    std::string name;
  };
  // Starts are signed seconds from 1970 in UTC, so -1 is the last second of 1969. An empty
  // identifier becomes "record"; dots, slashes, backslashes, spaces and colons each turn into one
  // underscore, while '-', '_' and '+' stay.
  const std::vector<Case> cases = {
      {"1001", 1714564800, "1001_20240501T120000Z"},
      {"65535", 0, "65535_19700101T000000Z"},
      {"0", 2147483647, "0_20380119T031407Z"},
      {"", 86399, "record_19700101T235959Z"},
      {"../a b\\c:d", 60, "___a_b_c_d_19700101T000100Z"},  // one safe path component
      {"Ab-c_+9", -1, "Ab-c_+9_19691231T235959Z"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(naming::RecordBaseName(Header(c.identifier, c.start)), c.name) << c.identifier;
  }
}

TEST(RecordNaming, NamerAddsSuffixesInOrder) {
  naming::RecordNamer namer;
  EXPECT_EQ(namer.Assign("a_T"), "a_T");
  EXPECT_EQ(namer.Assign("a_T"), "a_T-2");
  EXPECT_EQ(namer.Assign("A_t"), "A_t-3");  // the same name on a case-insensitive disk
  // The suffixed name was itself handed out above, so asking for it counts as a repeat and gets
  // its own "-2".
  EXPECT_EQ(namer.Assign("a_T-2"), "a_T-2-2");
  EXPECT_EQ(namer.Assign("b_T"), "b_T");
}

}  // namespace
}  // namespace varlo::testing
