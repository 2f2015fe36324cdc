// What Import does when it cannot run a batch safely, and the request shapes the portable
// batch handles without reading the host's memory.
#include <string>
#include <vector>

#include "dll_fixture.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

class ImportTest : public PluginDllTest {
 protected:
  // One file that cannot be opened: a complete batch calls BeginBatch, reports the file
  // with an empty text, calls EndBatch and, with a ResultOut, BatchResult.
  RequestFields OneMissingFile(bool with_result_out) {
    return {.directory = dir_.path().c_str(),
            .file_count = 1,
            .file_names = names_,
            .callback = RecordProgress,
            .user_data = &cookie_,
            .result_out = with_result_out ? &result_ : nullptr};
  }

  TempDir dir_;
  const char* names_[1] = {"absent.dat"};
  int cookie_ = 0;
  std::int32_t result_ = -7;
};

TEST_F(ImportTest, BeforeAnyInitAnswersOneAndCallsNothing) {
  EXPECT_EQ(Import(OneMissingFile(true)), 1);
  EXPECT_EQ(Import(OneMissingFile(false)), 1);
  EXPECT_TRUE(Services().calls.empty());
  EXPECT_EQ(result_, -7);
}

TEST_F(ImportTest, ANullServiceItWouldCallAnswersOneAndCallsNothing) {
  const struct {
    int null_slot;  // 0: none
    bool with_result_out;
    std::int32_t answer;
    std::vector<std::string> calls;
  } cases[] = {
      {0, true, 0, {"A BeginBatch", "progress 1", "A EndBatch", "A BatchResult"}},
      {1, true, 1, {}},
      {2, true, 1, {}},
      {3, true, 1, {}},
      {7, true, 1, {}},
      {9, true, 1, {}},
      {1, false, 1, {}},
      {2, false, 1, {}},
      {3, false, 1, {}},
      {7, false, 1, {}},
      // Without a ResultOut, BatchResult is not needed.
      {9, false, 0, {"A BeginBatch", "progress 1", "A EndBatch"}},
      // Slots the plug-in never calls may be null.
      {4, true, 0, {"A BeginBatch", "progress 1", "A EndBatch", "A BatchResult"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("null slot " + std::to_string(c.null_slot) +
                 (c.with_result_out ? " with ResultOut" : " without ResultOut"));
    ResetServices();
    result_ = -7;
    HostArray services = ServiceArray(ServiceSet::kA);
    if (c.null_slot != 0) services[static_cast<std::size_t>(c.null_slot - 1)] = 0;
    ASSERT_EQ(Bind(services), 0);

    EXPECT_EQ(Import(OneMissingFile(c.with_result_out)), c.answer);
    EXPECT_EQ(Services().calls, c.calls);
    const bool result_written = c.with_result_out && c.answer == 0;
    EXPECT_EQ(result_, result_written ? BatchResultOf(ServiceSet::kA) : -7);
  }
}

TEST_F(ImportTest, ANullRequestAnswersOne) {
  ASSERT_EQ(Bind(ServiceArray(ServiceSet::kA)), 0);
  EXPECT_EQ(dll().Import(nullptr), 1);
  EXPECT_TRUE(Services().calls.empty());
}

TEST_F(ImportTest, ANullNameArraySkipsEveryEntry) {
  ASSERT_EQ(Bind(ServiceArray(ServiceSet::kA)), 0);
  RequestFields request = OneMissingFile(true);
  request.file_names = nullptr;
  request.file_count = 3;
  EXPECT_EQ(Import(request), 0);
  const std::vector<std::string> expected = {"A BeginBatch", "A EndBatch", "A BatchResult"};
  EXPECT_EQ(Services().calls, expected);
  EXPECT_EQ(result_, BatchResultOf(ServiceSet::kA));
}

}  // namespace
}  // namespace varlo::testing
