// Builds AGE files for tests: a header from a description, then the given sample words,
// then optional trailing bytes. Files go to a temporary directory removed afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "age/age_writer.hpp"

namespace varlo::testing {

std::vector<std::uint8_t> AgeImage(const age::HeaderSpec& spec,
                                   std::span<const std::uint32_t> words,
                                   std::size_t trailing_bytes = 0);

// `frames` frames of spec.channel_count channels whose words follow a simple pattern that
// differs per channel and covers positive, zero and negative values.
std::vector<std::uint32_t> PatternWords(std::size_t channels, std::size_t frames,
                                        std::uint32_t seed = 1);

// Whether this process still holds the file open: a conversion must close it on every path.
bool FileIsOpenInProcess(const std::string& path);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, ending in a separator.
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + name; }
  std::string Write(const std::string& name, std::span<const std::uint8_t> bytes) const;

 private:
  std::string path_;
};

}  // namespace varlo::testing
