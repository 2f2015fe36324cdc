// AGE files the validator makes for its batches, and the directory they go to, removed with
// it. The batch check's files come from one table (boundary_files.hpp); the other checks need
// a file only to see the services called.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "age/age_writer.hpp"

namespace zpkhost {

// A header word whose bits must reach the file exactly, such as a NaN with a payload: a
// float passed by value may go through the x87 stack, which turns a signalling NaN quiet.
struct HeaderWord {
  std::size_t offset;
  std::uint32_t bits;
};

std::vector<std::uint8_t> AgeFileImage(const varlo::age::HeaderSpec& spec,
                                       std::span<const std::uint32_t> words,
                                       std::size_t trailing_bytes = 0,
                                       std::span<const HeaderWord> header_words = {});

// Words of any value, the upper byte of integer samples included, from a seed.
std::vector<std::uint32_t> ScrambledWords(std::size_t count, std::uint32_t seed);

struct SampleFile {
  std::string name;  // relative to the sample directory
  std::vector<std::uint8_t> bytes;
  enum Kind { kWritten, kMissing, kLocked, kDirectory } kind = kWritten;
  std::string about{};  // the rule the file is there for, for reports
};

// One small well-formed file, "one.dat": for the checks that need a batch only to see the
// services called.
std::vector<SampleFile> OneFile();

class SampleDirectory {
 public:
  // Writes the files in their order; a kDirectory entry makes a directory, which later
  // names may lie in.
  explicit SampleDirectory(const std::vector<SampleFile>& files);
  ~SampleDirectory();
  SampleDirectory(const SampleDirectory&) = delete;
  SampleDirectory& operator=(const SampleDirectory&) = delete;

  // The directory without a trailing separator; the plug-in must add one.
  const std::string& path() const { return path_; }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  std::vector<std::string> written_;
  std::vector<std::string> directories_;
  std::vector<void*> locks_;
  bool ok_ = true;
};

}  // namespace zpkhost
