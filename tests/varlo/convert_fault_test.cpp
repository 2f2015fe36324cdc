// A writer that throws in the middle of its file, while the reader thread is still at work:
// that file fails with the exception's text on its line and leaves nothing behind, the run
// answers 1, and the batch goes on with the next file, stored as ever.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "console.hpp"
#include "convert_fixture.hpp"
#include "lib/convert_command.hpp"
#include "lib/record_writers.hpp"
#include "run_program.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing {
namespace {

enum class Fault { kRuntimeError, kOutOfMemory };

// The format's own writer; opened for a path that holds `doomed`, it throws when the block
// after its first comes, with the first in the file.
class ThrowingWriter final : public lib::RecordWriter {
 public:
  ThrowingWriter(std::unique_ptr<lib::RecordWriter> real, std::string doomed, Fault fault)
      : real_(std::move(real)), doomed_(std::move(doomed)), fault_(fault) {}

  bool Open(const std::string& path, const lib::RecordingFacts& facts) override {
    throws_ = path.find(doomed_) != std::string::npos;
    return real_->Open(path, facts) || Fail(real_->error());
  }
  bool Write(const float* block, std::int64_t frames) override {
    if (throws_ && written_ > 0) {
      if (fault_ == Fault::kOutOfMemory) throw std::bad_alloc();
      throw std::runtime_error("the disk controller caught fire");
    }
    written_ += frames;
    return real_->Write(block, frames) || Fail(real_->error());
  }
  bool Finish(std::int64_t frames_written) override {
    return real_->Finish(frames_written) || Fail(real_->error());
  }
  std::int64_t BlockFrames(int channels) const override { return real_->BlockFrames(channels); }

 private:
  std::unique_ptr<lib::RecordWriter> real_;
  std::string doomed_;
  Fault fault_;
  bool throws_ = false;
  std::int64_t written_ = 0;
};

std::string Contents(std::FILE* file) {
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// What `body` printed to stderr, which a file stands in for meanwhile.
std::string StderrOf(const std::function<void()>& body) {
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  std::FILE* capture = std::tmpfile();
  dup2(fileno(capture), STDERR_FILENO);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  const std::string text = Contents(capture);
  std::fclose(capture);
  return text;
}

struct FaultCase {
  lib::OutputFormat format;
  Fault fault;
  int jobs;
  const char* reason;
};

TEST(VarloConvertFault, AWriterThatThrowsMidFileFailsThatFileAloneAndLeavesNoTemporary) {
  const FaultCase cases[] = {
      {lib::OutputFormat::kRec, Fault::kRuntimeError, 1,
       "conversion failed: the disk controller caught fire"},
      {lib::OutputFormat::kWav, Fault::kOutOfMemory, 1, "conversion failed: out of memory"},
      {lib::OutputFormat::kCsv, Fault::kRuntimeError, 2,
       "conversion failed: the disk controller caught fire"},
      {lib::OutputFormat::kH5, Fault::kOutOfMemory, 2, "conversion failed: out of memory"},
  };
  TempDir dir;
  // Every writer takes about a MiB per block: a few blocks.
  const std::string doomed =
      dir.Write("a.dat", AgeImage(ScaledSpec(16, 41), PatternWords(16, 40000)));
  const std::string spared = dir.Write("b.dat", AgeImage(ScaledSpec(3, 42), PatternWords(3, 7000)));
  for (const FaultCase& c : cases) {
    const std::string extension = lib::OutputExtension(c.format);
    SCOPED_TRACE(extension);
    lib::ConvertOptions options;
    options.inputs = {spared};
    options.format = c.format;
    options.jobs = c.jobs;
    options.output_directory = dir.File("clean" + extension);
    {
      lib::SilentReports silent;
      ASSERT_TRUE(lib::ConvertFiles(options, silent).at(0).ok());
    }

    options.inputs = {doomed, spared};
    options.output_directory = dir.File("faulty" + extension);
    options.make_writer = [&](lib::OutputFormat format, const lib::WriterSettings& settings) {
      return std::make_unique<ThrowingWriter>(lib::MakeRecordWriter(format, settings),
                                              "/a" + extension, c.fault);
    };
    std::FILE* listing = std::tmpfile();
    int status = -1;
    const std::string err = StderrOf([&] {
      cli::Console console;
      status = lib::RunConvert(options, console, listing);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "varlo: " + doomed + ": " + c.reason + "\n");
    EXPECT_EQ(Contents(listing),
              spared + " -> " + options.output_directory + "/b" + extension + "\n");
    std::fclose(listing);
    EXPECT_EQ(DirectoryNames(options.output_directory), std::vector<std::string>{"b" + extension});
    EXPECT_EQ(ReadWholeFile(options.output_directory + "/b" + extension),
              ReadWholeFile(dir.File("clean" + extension + "/b" + extension)));
    EXPECT_FALSE(FileIsOpenInProcess(doomed));
  }
}

}  // namespace
}  // namespace varlo::testing
