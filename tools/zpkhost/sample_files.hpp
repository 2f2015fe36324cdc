// AGE files the validator makes for a batch: well-formed ones of both sample formats and
// the kinds a plug-in must survive (truncated, empty, missing, locked, header only, a
// channel count the header cannot have). They go to a directory of their own, removed
// with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "age/age_writer.hpp"

namespace zpkhost {

std::vector<std::uint8_t> AgeFileImage(const varlo::age::HeaderSpec& spec,
                                       std::span<const std::uint32_t> words,
                                       std::size_t trailing_bytes = 0);

// Words of any value, the upper byte of integer samples included, from a seed.
std::vector<std::uint32_t> ScrambledWords(std::size_t count, std::uint32_t seed);

struct SampleFile {
  std::string name;
  std::vector<std::uint8_t> bytes;
  enum Kind { kWritten, kMissing, kLocked } kind = kWritten;
};

// One small well-formed file, "one.dat": for the checks that need a batch only to see the
// services called.
std::vector<SampleFile> OneFile();

// The files of the validator's batches, in the order they are requested.
std::vector<SampleFile> ValidationFiles();

class SampleDirectory {
 public:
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
  std::vector<void*> locks_;
  bool ok_ = true;
};

}  // namespace zpkhost
