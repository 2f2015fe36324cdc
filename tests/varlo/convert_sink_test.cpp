// The converter's output "-" handed to a receiver of the caller's instead of the standard
// output: the bytes a stored file of the same selection holds, in every format (HDF5, which
// only a receiver takes, made whole in memory); a receiver that stops taking bytes fails
// the file with its own words.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/convert_command.hpp"
#include "lib/reports.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened reads as
// an empty string, so callers must check for that.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Leaves the output directory to the caller, so the stored and the streamed run share one
// selection and differ only in where the bytes go.
lib::ConvertOptions Options(const std::string& input, lib::OutputFormat format) {
  lib::ConvertOptions options;
  options.inputs = {input};
  options.format = format;
  std::string error;
  // Out of order and without channel 2, so the input needs at least three channels. The result is
  // dereferenced unchecked, which holds only while the literal parses.
  options.selection.channels = *lib::ParseChannelList("3,1", error);
  // One end is a bare number and the other an absolute UTC time, so both forms of position are
  // used.
  options.selection.from = lib::ParsePosition("0.25", error);
  options.selection.to = lib::ParsePosition("2024-01-01T00:00:01.5Z", error);
  return options;
}

TEST(ConvertToReceiver, GivesTheBytesOfTheStoredFileInEveryFormat) {
  TempDir dir;
  age::HeaderSpec spec;
  spec.channel_count = 3;
  const std::string input = dir.Write("three.dat", AgeImage(spec, PatternWords(3, 2000)));
  const lib::OutputFormat formats[] = {lib::OutputFormat::kRec, lib::OutputFormat::kWav,
                                       lib::OutputFormat::kCsv, lib::OutputFormat::kH5};
  for (const lib::OutputFormat format : formats) {
    lib::SilentReports reports;
    lib::ConvertOptions stored = Options(input, format);
    stored.output_directory = dir.File("out");
    const std::vector<lib::JobOutcome> kept = lib::ConvertFiles(stored, reports);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(kept[0].ok()) << kept[0].reason;

    std::string received;
    lib::ConvertOptions streamed = Options(input, format);
    streamed.output_directory = "-";
    // May be called many times per file, so each piece is appended, with its explicit size because
    // the data can hold zero bytes. Returning true asks for more.
    streamed.standard_output = [&](const void* data, std::size_t size) {
      received.append(static_cast<const char*>(data), size);
      return true;
    };
    const std::vector<lib::JobOutcome> sent = lib::ConvertFiles(streamed, reports);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_TRUE(sent[0].ok()) << lib::FormatName(format) << ": " << sent[0].reason;
    const std::string want = FileBytes(kept[0].output);
    // Without this, two empty results would compare equal and pass.
    ASSERT_FALSE(want.empty());
    // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of dumping
    // binary contents.
    EXPECT_TRUE(received == want) << lib::FormatName(format) << ": " << received.size()
                                  << " bytes received, " << want.size() << " stored";
  }
}

TEST(ConvertToReceiver, AReceiverThatStopsFailsTheFile) {
  TempDir dir;
  age::HeaderSpec spec;
  spec.channel_count = 3;
  const std::string input = dir.Write("three.dat", AgeImage(spec, PatternWords(3, 2000)));
  for (const lib::OutputFormat format : {lib::OutputFormat::kWav, lib::OutputFormat::kH5}) {
    lib::SilentReports reports;
    lib::ConvertOptions options = Options(input, format);
    options.output_directory = "-";
    // Refuses the very first piece, so the conversion fails before any byte is accepted.
    options.standard_output = [](const void*, std::size_t) { return false; };
    const std::vector<lib::JobOutcome> sent = lib::ConvertFiles(options, reports);
    // A failed file still has its outcome in the list, and the next checks index it.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].status, lib::JobStatus::kFailed) << lib::FormatName(format);
    // Only this phrase is pinned; the words around it may change.
    EXPECT_NE(sent[0].reason.find("took no more bytes"), std::string::npos) << sent[0].reason;
  }
}

}  // namespace
}  // namespace varlo::testing
