// zpkhost import end to end under wine: the real DLL converts synthesized files and the
// stored .rec files must hold exactly the RecordHeader and the samples the portable core
// produces for the same files. And the usage errors of both commands.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "common/record_naming.hpp"
#include "convert/age_file_converter.hpp"
#include "host_harness/plugin_library.hpp"
#include "support/age_fixture.hpp"

namespace {

using varlo::testing::AgeImage;
using varlo::testing::PatternWords;
using varlo::testing::TempDir;

struct HostRun {
  std::uint32_t exit_code = 0;
  std::string output;
};

// Runs the host program as a child process and returns what it answered. The checks here are
// EXPECT and not ASSERT because ASSERT can only be used in a function that returns void; after a
// failed start the caller therefore still gets a result and goes on with its own checks.
HostRun ZpkhostCommand(const std::string& command, const std::vector<std::string>& arguments) {
  std::string line = zpkhost::QuoteArgument(varlo::harness::WinePath(ZPKHOST_EXE)) + " " + command +
                     " --plugin " +
                     zpkhost::QuoteArgument(varlo::harness::WinePath(ZPKHOST_PLUGIN));
  // Each argument is quoted by itself, so that an empty one or one with a leading space, as the
  // number cases below pass, reaches the program as one argument.
  for (const std::string& a : arguments) line += " " + zpkhost::QuoteArgument(a);
  const zpkhost::ChildResult child = zpkhost::RunChild(line, 60000);
  EXPECT_TRUE(child.started) << child.error;
  EXPECT_FALSE(child.timed_out);
  return {child.exit_code, child.output};
}

HostRun Zpkhost(const std::vector<std::string>& arguments) {
  return ZpkhostCommand("import", arguments);
}

// What the host receives from the portable core for one file.
class CapturingSink final : public varlo::convert::RecordSink {
 public:
  // The header begins the byte string and replaces whatever the sink held, so a sink holds one
  // record at a time: the header, then the samples. The 0 accepts the record.
  std::int32_t CreateRecord(std::uint8_t* header, char*) override {
    bytes.assign(header, header + varlo::record::kHeaderSize);
    return 0;
  }
  // Appends the block as raw bytes, four for each sample, so that float bits are compared exactly
  // and not as numbers. A block of 3 channels and 2000 frames adds 24000 bytes.
  std::int32_t WriteSamples(float* block, std::int32_t channels, std::int32_t frames) override {
    const auto* first = reinterpret_cast<const std::uint8_t*>(block);
    bytes.insert(bytes.end(), first,
                 first + 4 * static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames));
    return 0;
  }
  std::vector<std::uint8_t> bytes;
};

// Gives the bytes a stored .rec file has to hold for this input. If the converter creates no
// record, the result is empty.
std::vector<std::uint8_t> CoreRecord(const std::string& path) {
  CapturingSink sink;
  varlo::convert::AgeFileConverter converter;
  converter.ConvertAgeFile(path, sink);
  return sink.bytes;
}

// A file that cannot be opened reads as empty rather than as an error, so callers notice a missing
// record by its size or contents. Binary mode matters on Windows, where text mode would change
// line ends within the samples.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string RecordName(const std::vector<std::uint8_t>& record) {
  return varlo::naming::RecordBaseName(record);
}

// Every header gets the same identifier, so the minute is what sets the start times of a test's
// files apart; two files with equal minutes collide in their record names on purpose.
varlo::age::HeaderSpec Spec(std::int8_t channels, std::uint8_t format, std::int16_t minute) {
  varlo::age::HeaderSpec spec;
  spec.channel_count = channels;
  spec.sample_format = format;
  spec.minute = minute;
  spec.id_number = 321;
  // All sixteen channels are filled whatever the count, so a header may claim 20 channels without
  // an index past the sixteenth. The factors differ by channel and by sign (0.5 and 0.25 for the
  // first, 0.25 and 0.125 for the second), so a sample scaled with the wrong one shows.
  for (std::size_t k = 0; k < 16; ++k) {
    spec.channels[k].gain_code = static_cast<std::uint8_t>(1 + k % 5);
    spec.channels[k].pos_scale = 0.5f / static_cast<float>(k + 1);
    spec.channels[k].neg_scale = 0.25f / static_cast<float>(k + 1);
  }
  return spec;
}

TEST(ZpkhostImport, StoresEveryRecordAsTheCoreProducesIt) {
  TempDir in, out;
  // Pieces of 2000, 2000 and 500 frames with a trailing partial frame; float bits that
  // must pass unchanged; sixteen channels; and two files with one identifier and start,
  // whose records must not overwrite each other. Names match the filter without regard
  // to case; the text file does not match and stays out of the batch.
  in.Write("a-int24.dat", AgeImage(Spec(3, 0, 1), PatternWords(3, 4500), 7));
  in.Write("b-float.AGE", AgeImage(Spec(2, 0xFF, 2), PatternWords(2, 2001, 5)));
  in.Write("c-16ch.Dat", AgeImage(Spec(16, 0, 3), PatternWords(16, 10, 6)));
  in.Write("d-same.dat", AgeImage(Spec(1, 0, 4), PatternWords(1, 100, 7)));
  in.Write("e-same.dat", AgeImage(Spec(1, 0, 4), PatternWords(1, 50, 8)));
  // At 3000 bytes it is longer than a header, so its size alone would not get it refused as too
  // short; the name filter has to keep it out.
  in.Write("notes.txt", std::vector<std::uint8_t>(3000, 'x'));

  const HostRun run = Zpkhost({"--out", out.path(), in.path()});
  EXPECT_EQ(run.exit_code, 0u) << run.output;

  std::vector<std::string> expected_files;
  // Names must be assigned in the order the host takes the files, since the first of two equal
  // names stays plain and the later one gets the suffix.
  varlo::naming::RecordNamer namer;
  for (const char* name :
       {"a-int24.dat", "b-float.AGE", "c-16ch.Dat", "d-same.dat", "e-same.dat"}) {
    const std::vector<std::uint8_t> expected = CoreRecord(in.File(name));
    // Must stop the test on failure, because the comparisons below step 2048 bytes into both
    // vectors.
    ASSERT_GE(expected.size(), varlo::record::kHeaderSize);
    const std::string record = namer.Assign(RecordName(expected)) + ".rec";
    expected_files.push_back(record);
    const std::vector<std::uint8_t> stored = ReadFile(out.File(record));
    // Equal sizes are needed before std::equal, which reads as many bytes from the expected record
    // as the stored one has.
    ASSERT_EQ(stored.size(), expected.size()) << name << " -> " << record;
    EXPECT_TRUE(std::equal(stored.begin(), stored.begin() + 2048, expected.begin()))
        << name << ": the RecordHeader differs";
    EXPECT_TRUE(std::equal(stored.begin() + 2048, stored.end(), expected.begin() + 2048))
        << name << ": the samples differ";
    EXPECT_NE(run.output.find(record), std::string::npos) << run.output;
  }
  // Cuts the four characters of ".rec" and puts the suffix before them: "X.rec" becomes "X-2.rec".
  EXPECT_EQ(expected_files[4],
            expected_files[3].substr(0, expected_files[3].size() - 4) + "-2.rec");
  EXPECT_EQ(run.output.find("notes.txt"), std::string::npos) << run.output;
}

TEST(ZpkhostImport, FilesWithoutRecordFailTheRunAndSayWhy) {
  TempDir in, out;
  in.Write("good.dat", AgeImage(Spec(2, 0, 1), PatternWords(2, 300)));
  in.Write("short.dat", std::vector<std::uint8_t>(1000, 0));
  // The header claims 20 channels, so this file is refused for its header and not for its length.
  in.Write("wide.dat", AgeImage(Spec(20, 0, 1), PatternWords(1, 20)));

  const HostRun run = Zpkhost({"--out", out.path(), in.File("good.dat"), in.File("short.dat"),
                               in.File("missing.dat"), in.File("wide.dat")});
  EXPECT_NE(run.exit_code, 0u) << run.output;
  const std::vector<std::uint8_t> expected = CoreRecord(in.File("good.dat"));
  // The good file is stored whole even though the run as a whole fails.
  EXPECT_EQ(ReadFile(out.File(RecordName(expected) + ".rec")), expected);
  for (const char* why : {"no record: shorter than the 2048-byte header (1000 bytes)",
                          "no record: cannot open the file",
                          "no record: the header cannot be translated: channel count 20"})
    EXPECT_NE(run.output.find(why), std::string::npos) << why << "\n" << run.output;
}

// Names in a directory, without "." and "..".
std::vector<std::string> DirectoryNames(const std::string& directory) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already filled in the first entry, so the loop handles it before asking for
  // the next.
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // The search returns names in an order that depends on the file system; sorting makes the lists
  // comparable.
  std::sort(names.begin(), names.end());
  return names;
}

// A name that exists fails its record alone: the batch goes on, nothing is replaced and no
// temporary stays; with --force the record replaces it.
TEST(ZpkhostImport, AnExistingRecordIsReplacedOnlyWithForce) {
  TempDir in, out;
  in.Write("one.dat", AgeImage(Spec(2, 0, 1), PatternWords(2, 300)));
  in.Write("two.dat", AgeImage(Spec(1, 0, 2), PatternWords(1, 300)));
  const std::vector<std::uint8_t> first = CoreRecord(in.File("one.dat"));
  const std::vector<std::uint8_t> second = CoreRecord(in.File("two.dat"));
  const std::string taken = out.File(RecordName(first) + ".rec");
  // The host reports paths in their Windows form, so the expected message needs that form, while
  // the test opens the file through the path in taken.
  const std::string shown = varlo::harness::WinePath(out.path()) + RecordName(first) + ".rec";
  // Seven bytes cannot be mistaken for a record, which has at least its 2048-byte header, so any
  // replacement shows.
  const std::vector<std::uint8_t> earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  out.Write(RecordName(first) + ".rec", earlier);

  const HostRun refused = Zpkhost({"--out", out.path(), in.path()});
  EXPECT_EQ(refused.exit_code, 1u) << refused.output;
  EXPECT_NE(refused.output.find("failed, not stored: cannot write " + shown +
                                ": it exists already (--force replaces it)"),
            std::string::npos)
      << refused.output;
  EXPECT_NE(refused.output.find("1 of 2 files imported"), std::string::npos) << refused.output;
  EXPECT_EQ(ReadFile(taken), earlier);
  EXPECT_EQ(ReadFile(out.File(RecordName(second) + ".rec")), second);
  // The whole listing is compared, so a leftover temporary file would fail the test. The expected
  // list is not sorted here: it relies on the name for minute 1 coming before the one for minute
  // 2.
  EXPECT_EQ(DirectoryNames(out.path()),
            (std::vector<std::string>{RecordName(first) + ".rec", RecordName(second) + ".rec"}));

  const HostRun forced = Zpkhost({"--force", "--out", out.path(), in.File("one.dat")});
  EXPECT_EQ(forced.exit_code, 0u) << forced.output;
  EXPECT_EQ(ReadFile(taken), first);
}

// A directory in the record's way: the record fails, the directory stays as it was.
TEST(ZpkhostImport, ARecordThatCannotBeStoredLeavesNoFileAndFailsTheRun) {
  TempDir in, out;
  in.Write("one.dat", AgeImage(Spec(2, 0, 1), PatternWords(2, 300)));
  in.Write("two.dat", AgeImage(Spec(1, 0, 2), PatternWords(1, 300)));
  const std::string name = RecordName(CoreRecord(in.File("one.dat"))) + ".rec";
  const std::string blocked = out.File(name);
  // A directory takes the very name the record needs, an obstacle that --force must not remove
  // either.
  ASSERT_TRUE(CreateDirectoryA(blocked.c_str(), nullptr));

  for (const char* force : {"", "--force"}) {
    SCOPED_TRACE(force);
    std::vector<std::string> arguments = {"--out", out.path(), in.path()};
    // The empty string stands for the run without the option; passed on, it would become an empty
    // argument.
    if (*force != '\0') arguments.push_back(force);
    const HostRun run = Zpkhost(arguments);
    EXPECT_NE(run.exit_code, 0u) << run.output;
    EXPECT_NE(run.output.find("failed, not stored: cannot write " +
                              varlo::harness::WinePath(out.path()) + name),
              std::string::npos)
        << run.output;
    const std::vector<std::uint8_t> second = CoreRecord(in.File("two.dat"));
    EXPECT_EQ(ReadFile(out.File(RecordName(second) + ".rec")), second);
    EXPECT_NE(run.output.find("1 of 2 files imported"), std::string::npos) << run.output;
    EXPECT_EQ(DirectoryNames(out.path()).size(), 2u);  // the directory and the second record
    EXPECT_TRUE(DirectoryNames(blocked).empty());
    // Clears the second record so that the next pass has to store it again; otherwise the file
    // from the first pass would satisfy the checks.
    DeleteFileA(out.File(RecordName(second) + ".rec").c_str());
  }
}

// Usage errors name the argument at fault and answer 2.
TEST(ZpkhostImport, UsageErrorsNameTheArgument) {
  struct UsageCase {
    std::vector<std::string> arguments;
    std::string says;
  };
  // Each case is refused while the arguments are read, so x.dat does not have to exist.
  const std::vector<UsageCase> cases = {
      {{"--frobnicate", "x.dat"}, "zpkhost import: unknown option --frobnicate"},
      {{"--out", "a", "--out", "b", "x.dat"}, "zpkhost import: --out given twice"},
      {{"--force", "--force", "x.dat"}, "zpkhost import: --force given twice"},
      {{"x.dat", "--out"}, "zpkhost import: --out needs a value"},
      {{"--out", "a"}, "zpkhost import: no FILE or DIR to import"},
  };
  for (const UsageCase& c : cases) {
    SCOPED_TRACE(c.says);
    const HostRun run = Zpkhost(c.arguments);
    EXPECT_EQ(run.exit_code, 2u) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

// A number of validate's options is a whole number in its range or a usage error; none is
// read in part ("5x" as 5) or wrapped ("-1" as 4294967295). "--check none" ends a run whose
// options were taken, with a message of its own.
TEST(ZpkhostValidate, NumbersAreWholeAndInRange) {
  struct NumberCase {
    std::vector<std::string> arguments;
    std::string says;
  };
  // This message shows that the number was accepted: the run got past its options and stopped at
  // the unknown check.
  const std::string taken = "zpkhost: no check named none";
  // The limit is in seconds, and it is the largest whose milliseconds fit 32 bits: 4294967 gives
  // 4294967000, below 4294967295, while 4294968 gives 4294968000.
  const std::string timeout = "zpkhost validate: --timeout takes a whole number from 1 to 4294967";
  const std::string from_case =
      "zpkhost validate: --from-case takes a whole number from 0 to 2147483647";
  // The accepted values are the ends of each range, and the refused ones include the next number
  // past them. 18446744073709551616 is 2 to the 64th, which would wrap to 0 in a 64-bit integer.
  const std::vector<NumberCase> cases = {
      {{"--timeout", "1"}, taken},
      {{"--timeout", "4294967"}, taken},
      {{"--from-case", "0"}, taken},
      {{"--from-case", "2147483647"}, taken},
      {{"--timeout", "5x"}, timeout + ", not '5x'"},
      {{"--timeout", ""}, timeout + ", not ''"},
      {{"--timeout", "-1"}, timeout + ", not '-1'"},
      {{"--timeout", "0"}, timeout + ", not '0'"},
      {{"--timeout", "4294968"}, timeout + ", not '4294968'"},  // past 32 bits of milliseconds
      {{"--timeout", "18446744073709551616"}, timeout},
      {{"--timeout", " 5"}, timeout},
      {{"--from-case", "5x"}, from_case + ", not '5x'"},
      {{"--from-case", "-1"}, from_case + ", not '-1'"},
      {{"--from-case", ""}, from_case},
      {{"--from-case", "2147483648"}, from_case},
  };
  for (const NumberCase& c : cases) {
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--check", "none"});
    SCOPED_TRACE(::testing::PrintToString(arguments));
    const HostRun run = ZpkhostCommand("validate", arguments);
    // Accepted and refused numbers both end with 2, so only the message tells them apart.
    EXPECT_EQ(run.exit_code, 2u) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    // Compares two truths: the usage text must be absent when the number was taken and present
    // when it was refused.
    EXPECT_EQ(run.output.find("usage: zpkhost validate") == std::string::npos, c.says == taken)
        << run.output;
  }
}

TEST(ZpkhostImport, DiscardReceivesTheSamplesAndWritesNothing) {
  TempDir in, out;
  in.Write("one.dat", AgeImage(Spec(4, 0, 1), PatternWords(4, 2500)));
  // This path is not created beforehand, so its absence after the run shows that not even the
  // output directory was made.
  const std::string target = out.File("records");
  const HostRun run = Zpkhost({"--discard", "--out", target, in.path()});
  EXPECT_EQ(run.exit_code, 0u) << run.output;
  // The output must mention the 2500 frames of the file, although nothing is stored.
  EXPECT_NE(run.output.find("2500"), std::string::npos) << run.output;
  EXPECT_EQ(GetFileAttributesA(target.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
