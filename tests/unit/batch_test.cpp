/*
 * Drives BatchImporter::Import over small files in a temporary directory and checks the order of
 * host calls, the progress reports, the return value and the paths built from directory and name.
 * RecordingHost logs the service calls, and the progress callback adds its own entries to the same
 * list, so one comparison shows how the two interleave. Import returns 0 for a completed or
 * stopped batch and 1 for a failed one. A single importer serves all the batches of a test, which
 * lets the tests see what state carries over.
 */
#include "batch/batch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "age/age_writer.hpp"
#include "support/age_fixture.hpp"
#include "support/recording_host.hpp"

namespace varlo::plugin {
namespace {

using testing::AgeImage;
using testing::PatternWords;
using testing::RecordingHost;
using testing::TempDir;
using Names = std::vector<std::optional<std::string>>;  // nullopt: a null entry

// What the progress callback saw; its user data is this log.
struct ProgressLog {
  // Must be set before a batch runs, because the callback follows it without a null check.
  RecordingHost* host = nullptr;
  std::vector<std::int32_t> answers;  // by call number; 0 beyond
  // Its length before an entry is added is also the number of the current call, which selects the
  // answer.
  std::vector<std::int32_t> indices;
  std::vector<std::string> texts;   // up to the NUL
  std::vector<std::string> fields;  // the whole 512-character field behind the text
};

// Matches the importer's callback type and gets its log through user_data, so that must point to a
// ProgressLog. The text has to be backed by kPathFieldSize readable characters, since the whole
// field is copied, past the NUL too.
std::int32_t RecordProgress(std::int32_t index, const char* text, void* user_data) {
  auto* log = static_cast<ProgressLog*>(user_data);
  const std::size_t call = log->indices.size();
  log->indices.push_back(index);
  log->texts.emplace_back(text);
  log->fields.emplace_back(text, kPathFieldSize);
  log->host->calls.push_back("Progress " + std::to_string(index));
  return call < log->answers.size() ? log->answers[call] : 0;
}

class BatchTest : public ::testing::Test {
 protected:
  // The log starts with a null host and has to be linked before the first Run.
  void SetUp() override { log.host = &host; }

  // A one-channel file of `frames` frames in the test directory.
  void WriteAge(const std::string& name, std::size_t frames) {
    // Tests also call this again for an existing name to put a file back to full length.
    dir.Write(name, AgeImage(age::HeaderSpec{}, PatternWords(1, frames)));
  }

  // Separate bits, so the two can be combined.
  enum Option : unsigned { kNoCallback = 1, kNoResultOut = 2 };

  // Runs a batch over the names in the test directory, or in `directory` when given.
  std::int32_t Run(const Names& names, unsigned options = 0,
                   const std::optional<std::string>& directory = std::nullopt) {
    std::vector<const char*> pointers;
    // The pointers refer to the caller's strings, which outlive the call; a nullopt becomes a null
    // entry in the list.
    for (const auto& name : names) pointers.push_back(name ? name->c_str() : nullptr);
    // A local copy keeps the directory's characters alive until Import returns.
    const std::string base = directory.value_or(dir.path());
    BatchRequest request;
    request.directory = base.c_str();
    request.file_count = static_cast<std::int32_t>(pointers.size());
    request.file_names = pointers.data();
    request.callback = (options & kNoCallback) != 0 ? nullptr : &RecordProgress;
    request.user_data = &log;
    request.result_out = (options & kNoResultOut) != 0 ? nullptr : &result;
    return importer->Import(request, host);
  }

  // A fresh host and log for the next case.
  void Reset(std::vector<std::int32_t> answers = {}) {
    // Replacing the host also drops its canned answers and its on_write hook. The files, the
    // importer and result are left as they are, so a test that checks result for being untouched
    // must set it again itself.
    host = RecordingHost{};
    log = ProgressLog{};
    // Assigning a new log has just cleared this link.
    log.host = &host;
    log.answers = std::move(answers);
  }

  std::size_t CallsNamed(const std::string& name) const {
    std::size_t count = 0;
    // Matches whole entries only: a sample write is logged with its count, as in "WriteSamples 3",
    // and is not found under the bare name.
    for (const std::string& call : host.calls) count += call == name ? 1u : 0u;
    return count;
  }

  TempDir dir;
  RecordingHost host;
  ProgressLog log;
  // A marker unlike any answer the host gives in these tests, so an unwritten result can be
  // recognised.
  std::int32_t result = -12345;
  // The importer holds the conversion's piece buffer; keep it off the stack.
  std::unique_ptr<BatchImporter> importer = std::make_unique<BatchImporter>();
};

// The 2001 frames of b.dat go out as 2000 and 1, which shows the size of a full piece. Progress
// follows a file's last piece, and BatchResult comes only after EndBatch. The reported text is the
// record name the host supplies, not the file name.
TEST_F(BatchTest, TwoFilesAreBracketedByTheBatchServicesAndEachIsReportedAfterItsSamples) {
  WriteAge("a.dat", 3);
  WriteAge("b.dat", 2001);
  host.batch_result = 7;
  EXPECT_EQ(Run({"a.dat", "b.dat"}), 0);
  const std::vector<std::string> expected = {
      "BeginBatch",        "CreateRecord",   "WriteSamples 3", "Progress 1", "CreateRecord",
      "WriteSamples 2000", "WriteSamples 1", "Progress 2",     "EndBatch",   "BatchResult"};
  EXPECT_EQ(host.calls, expected);
  EXPECT_EQ(result, 7);
  EXPECT_EQ(log.texts, (std::vector<std::string>{"record", "record"}));
  EXPECT_EQ(host.done_paths, (std::vector<std::string>{dir.File("a.dat"), dir.File("b.dat")}));
  EXPECT_FALSE(importer->import_failed());
}

// The exception thrown by the host's write must not leave Import: it becomes the return value 1.
// The file is not reported and b.dat is not started, yet EndBatch still follows, so the host is
// not left with an open batch.
TEST_F(BatchTest, AFailureInsideTheBatchStillClosesItBeforeTheAnswer) {
  WriteAge("a.dat", 3);
  WriteAge("b.dat", 3);
  for (const unsigned options : {0u, unsigned{kNoResultOut}}) {
    SCOPED_TRACE(options);
    Reset();
    host.on_write = [](std::int32_t) { throw std::bad_alloc(); };
    result = -12345;
    EXPECT_EQ(Run({"a.dat", "b.dat"}, options), 1);
    std::vector<std::string> expected = {"BeginBatch", "CreateRecord", "WriteSamples 3",
                                         "EndBatch"};
    if (options == 0) expected.push_back("BatchResult");
    EXPECT_EQ(host.calls, expected);
    // The 7 comes from a freshly reset host, as this test sets no batch result of its own.
    EXPECT_EQ(result, options == 0 ? 7 : -12345);
    EXPECT_TRUE(importer->import_failed());
  }
}

// Indices are positions in the list counted from 1, so with a null second entry the files are
// reported as 1 and 3. A file that cannot be opened is still reported, without reaching
// CreateRecord, and neither stops the batch nor makes it fail; this is why converted can be
// smaller than the number reported.
TEST_F(BatchTest, EmptyEntriesAreSkippedButCountedInTheIndices) {
  WriteAge("a.dat", 3);
  WriteAge("b.dat", 4);
  struct Case {
    const char* name;
    Names names;
    std::vector<std::int32_t> reported;
    std::size_t converted;  // files that reached CreateRecord
  };
  const std::vector<Case> cases = {
      {"second entry null", {"a.dat", std::nullopt, "b.dat"}, {1, 3}, 2},
      {"empty and blank names", {"", "    ", "a.dat"}, {3}, 1},
      {"all null", {std::nullopt, std::nullopt, std::nullopt}, {}, 0},
      {"trailing blanks are no part of the path", {"a.dat    "}, {1}, 1},
      // Only the space is a blank: a tab is a name, of a file that does not exist.
      {"a tab is a name", {"\t", "b.dat"}, {1, 2}, 1},
      {"leading blanks stay part of the path", {" a.dat", "b.dat"}, {1, 2}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    EXPECT_EQ(Run(c.names), 0);
    EXPECT_EQ(log.indices, c.reported);
    EXPECT_EQ(host.done_indices, c.reported);
    EXPECT_EQ(CallsNamed("CreateRecord"), c.converted);
    // Even an all-null list gives three calls: BeginBatch, EndBatch and BatchResult. The check
    // also protects the index two from the end below.
    ASSERT_GE(host.calls.size(), 3u);
    EXPECT_EQ(host.calls.front(), "BeginBatch");
    EXPECT_EQ(host.calls[host.calls.size() - 2], "EndBatch");
    EXPECT_EQ(host.calls.back(), "BatchResult");
  }
}

// The answer is read after each report: with {0, 5} the first file lets the batch go on and the
// second ends it, so c.dat is not touched. Negative answers stop it as well. A stopped batch still
// closes normally, returns 0 and delivers its result.
TEST_F(BatchTest, ACallbackAnswerOtherThan0StopsTheBatchWithoutFailingIt) {
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) WriteAge(name, 2);
  struct Case {
    std::vector<std::int32_t> answers;
    std::vector<std::int32_t> reported;
  };
  const std::vector<Case> cases = {
      {{0, 5}, {1, 2}},
      {{-1}, {1}},
      {{0, 0, 0}, {1, 2, 3}},
      {{0, 0, 1}, {1, 2, 3}},  // a stop after the last file changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("first answers " + std::to_string(c.answers.front()));
    Reset(c.answers);
    EXPECT_EQ(Run({"a.dat", "b.dat", "c.dat"}), 0);
    EXPECT_EQ(log.indices, c.reported);
    // All three files exist, so each report must match one created record.
    EXPECT_EQ(CallsNamed("CreateRecord"), c.reported.size());
    ASSERT_GE(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[host.calls.size() - 2], "EndBatch");
    EXPECT_EQ(host.calls.back(), "BatchResult");
    EXPECT_EQ(result, 7);
  }
}

// A refusal does not cut the current file off: with 2500 frames the pieces of 2000 and 500 are
// both sent even when the record or the first piece was refused. Only then is the file reported,
// and the batch ends with 1 before b.dat. Running out of data is different, as there is no second
// piece to send.
TEST_F(BatchTest, AFileWhoseDataWasRefusedIsReportedAndEndsTheBatchWithAFailure) {
  struct Case {
    const char* name;
    std::int32_t create_answer;
    std::vector<std::int32_t> write_answers;
    bool shrink;  // the first file shrinks after its first piece
    std::vector<std::string> first_file_calls;
  };
  const std::vector<Case> cases = {
      {"samples refused", 0, {1}, false, {"CreateRecord", "WriteSamples 2000", "WriteSamples 500"}},
      {"record refused", 1, {}, false, {"CreateRecord", "WriteSamples 2000", "WriteSamples 500"}},
      {"samples cut short", 0, {}, true, {"CreateRecord", "WriteSamples 2000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAge("a.dat", 2500);
    WriteAge("b.dat", 2);
    Reset();
    host.create_answer = c.create_answer;
    host.write_answers = c.write_answers;
    if (c.shrink) {
      host.on_write = [&](std::int32_t call) {
        // Runs during the first write, before the second piece is read. The file drops to 2048 +
        // 400 + 1 = 2449 bytes, shorter than what the first piece already took, so nothing is left
        // for the remaining 500 frames.
        if (call == 0) std::filesystem::resize_file(dir.File("a.dat"), 2048 + 4 * 100 + 1);
      };
    }
    EXPECT_EQ(Run({"a.dat", "b.dat"}), 1);
    std::vector<std::string> expected = {"BeginBatch"};
    expected.insert(expected.end(), c.first_file_calls.begin(), c.first_file_calls.end());
    expected.insert(expected.end(), {"Progress 1", "EndBatch", "BatchResult"});
    EXPECT_EQ(host.calls, expected);
    EXPECT_TRUE(importer->import_failed());

    // The next batch starts afresh.
    WriteAge("a.dat", 2500);
    // Clears the refusals and the shrinking hook while keeping the importer, so the failure flag
    // from the last batch must be reset by Import itself.
    Reset();
    EXPECT_EQ(Run({"a.dat", "b.dat"}), 0);
    EXPECT_EQ(log.indices, (std::vector<std::int32_t>{1, 2}));
    EXPECT_FALSE(importer->import_failed());
  }
}

// The host's answer is passed on unchanged, negative values included, and does not affect Import's
// own return value.
TEST_F(BatchTest, BatchResultIsCalledOnlyWithAPlaceForItsAnswer) {
  WriteAge("a.dat", 1);
  host.batch_result = -3;
  EXPECT_EQ(Run({"a.dat"}, kNoResultOut), 0);
  EXPECT_EQ(CallsNamed("BatchResult"), 0u);
  EXPECT_EQ(result, -12345);
  EXPECT_EQ(host.calls.back(), "EndBatch");

  EXPECT_EQ(Run({"a.dat"}), 0);
  // The host was not reset, so the count covers both runs and the single call belongs to the
  // second.
  EXPECT_EQ(CallsNamed("BatchResult"), 1u);
  EXPECT_EQ(result, -3);
}

// The log is deliberately not reset between runs: its size grows only when a batch reports. The
// user data is passed even without a callback, so a callback kept from an earlier batch would show
// up as an extra entry.
TEST_F(BatchTest, OnlyABatchThatNamesACallbackReportsAndShutdownForgetsIt) {
  WriteAge("a.dat", 1);
  host.record_name = "first";
  Run({"a.dat"});
  EXPECT_EQ(log.indices.size(), 1u);

  // A new name makes it visible if the silent batch were to overwrite the stored progress text.
  host.record_name = "second";
  Run({"a.dat"}, kNoCallback);
  EXPECT_EQ(log.indices.size(), 1u) << "a batch without a callback reported";
  EXPECT_EQ(importer->progress_text(), "first");  // the last text reported stays

  // The importer stays usable after this call, as the next two batches show.
  importer->Shutdown();
  Run({"a.dat"}, kNoCallback);
  EXPECT_EQ(log.indices.size(), 1u);

  host.record_name = "third";
  Run({"a.dat"});
  EXPECT_EQ(log.indices.size(), 2u) << "a callback named after Shutdown was not called";
  EXPECT_EQ(log.texts.back(), "third");
}

// Trailing spaces are dropped first, and an empty rest becomes the current directory. A slash or a
// backslash counts as a separator, but the one added is a backslash. The limit is 512 characters:
// 511 leave room for the separator, while 512 fill the field and get none.
TEST_F(BatchTest, TheBaseDirectoryEndsInASeparator) {
  const std::string d511(511, 'd');
  struct Case {
    const char* name;
    std::optional<std::string> directory;  // nullopt: a null Directory
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"null", std::nullopt, ".\\"},
      {"empty", "", ".\\"},
      {"blanks", "     ", ".\\"},
      {"ends in a letter", "C:\\data", "C:\\data\\"},
      {"ends in a backslash", "C:\\data\\", "C:\\data\\"},
      {"ends in a slash", "/srv/data/", "/srv/data/"},
      {"slashes, ends in a letter", "/srv/data", "/srv/data\\"},
      {"backslash then blanks", "dir\\   ", "dir\\"},
      {"slash then blanks", "dir/ ", "dir/"},
      {"inner and leading blanks", "  my dir", "  my dir\\"},
      {"a tab is no blank", "dir\t", "dir\t\\"},
      {"511 characters", d511, d511 + "\\"},
      {"512 characters get no separator", d511 + "d", d511 + "d"},
      {"longer texts are cut to 512", std::string(600, 'd'), d511 + "d"},
      {"cut just after a separator", d511 + "\\" + std::string(88, 'e'), d511 + "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BatchRequest request;
    request.directory = c.directory ? c.directory->c_str() : nullptr;
    // No files are named, so only the directory handling matters here.
    importer->Import(request, host);
    EXPECT_EQ(importer->base_directory(), c.expected);
  }
}

// Only the path handed to the host is compared, and that is recorded whether or not the file could
// be opened; the 600-character name does not need to exist. The cut to 512 applies to the name
// alone, so the whole path may be longer.
TEST_F(BatchTest, ThePathIsTheBaseDirectoryFollowedByTheNameWithoutTrailingBlanks) {
  WriteAge("a.dat", 1);
  const std::string name_600(600, 'n');
  std::string bare = dir.path();
  // Relies on the test directory's path ending in a separator.
  bare.pop_back();  // the directory without its separator
  struct Case {
    const char* name;
    std::string directory;
    std::string file;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"separator given", dir.path(), "a.dat   ", dir.File("a.dat")},
      {"separator added", bare, "a.dat", bare + "\\a.dat"},
      {"names are cut to 512", dir.path(), name_600, dir.path() + name_600.substr(0, 512)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is kept, and its host link stays valid because the host is assigned in place.
    host = RecordingHost{};
    Run({c.file}, 0, c.directory);
    EXPECT_EQ(host.done_paths, std::vector<std::string>{c.path});
  }
}

// Only trailing blanks are trimmed; leading and inner ones stay. A missing file gives an empty
// text even though the host has a name ready, so no name is reported for a record that was not
// made.
TEST_F(BatchTest, TheProgressTextIsTheTrimmedNameFollowedByANul) {
  WriteAge("a.dat", 1);
  const std::string long_name(200, 'x');
  struct Case {
    const char* name;
    std::string file;
    std::string record_name;  // what the host writes
    std::string text;
  };
  const std::vector<Case> cases = {
      {"trailing blanks", "a.dat", "rec   ", "rec"},
      {"inner blanks kept", "a.dat", "  a  b ", "  a  b"},
      {"cut to 128", "a.dat", long_name, long_name.substr(0, 128)},
      {"no name written", "a.dat", "", ""},
      {"file not found", "missing.dat", "rec", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    host.record_name = c.record_name;
    Run({c.file});
    ASSERT_EQ(log.texts.size(), 1u);
    EXPECT_EQ(log.texts[0], c.text);
    EXPECT_EQ(importer->progress_text(), c.text);
    // The rest of the field is filled with blanks, not NULs: for "rec" that is 3 characters, the
    // NUL and 508 blanks, 512 in all. A shorter text must not leave parts of an earlier one behind
    // it.
    const std::string field = c.text + '\0' + std::string(kPathFieldSize - c.text.size() - 1, ' ');
    EXPECT_EQ(log.fields[0], field);
  }
}

// An empty batch is still opened, closed and asked for its result, and it counts as a success.
TEST_F(BatchTest, CountsOfZeroOrLessAndANullListConvertNothing) {
  struct Case {
    std::int32_t count;
    bool null_list;
  };
  const char* const one_name[] = {"a.dat"};
  WriteAge("a.dat", 1);
  // The largest count with a null list would take over two billion passes if each entry were
  // visited, so a loop without an early way out would show as a very slow test.
  for (const Case c :
       {Case{0, true}, Case{-5, true}, Case{std::numeric_limits<std::int32_t>::min(), true},
        Case{0, false}, Case{-1, false}, Case{3, true},
        // Entries of a null list are all null: none needs a pass, however many there are.
        Case{std::numeric_limits<std::int32_t>::max(), true}}) {
    SCOPED_TRACE("count " + std::to_string(c.count) + (c.null_list ? ", null list" : ""));
    Reset();
    // Built by hand because Run derives the count from its list and cannot make the two disagree.
    BatchRequest request;
    request.directory = dir.path().c_str();
    request.file_count = c.count;
    request.file_names = c.null_list ? nullptr : one_name;  // never read with count <= 0
    request.callback = &RecordProgress;
    request.user_data = &log;
    request.result_out = &result;
    EXPECT_EQ(importer->Import(request, host), 0);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"BeginBatch", "EndBatch", "BatchResult"}));
    EXPECT_TRUE(log.indices.empty());
  }
}

}  // namespace
}  // namespace varlo::plugin
