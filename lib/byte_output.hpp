// Where a writer's bytes go: a file stored safely (its own temporary, then its name; see
// common/safe_output.hpp), or the standard output for "-", written through as the bytes come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/safe_output.hpp"

namespace varlo::lib {

inline constexpr char kStandardStream[] = "-";

// Makes the directory that outputs go into, and any missing directories above it, as every
// command that stores files does: empty when it stands, otherwise "cannot create the output
// directory: " and the system's reason.
std::string MakeOutputDirectory(const std::string& directory);
// Where "-" goes when not to the process's standard output: a receiver of every byte of the
// one output, in order, that answers false when it takes no more (a client gone, say).
using ByteSink = std::function<bool(const void* data, std::size_t size)>;

class ByteOutput {
 public:
  // Fails when the final name exists (and may not be replaced) or the temporary cannot be
  // made. "-" writes to `sink`, or to the standard output when it is empty.
  bool Open(const std::string& path, const output::Options& options, ByteSink sink = {});
  bool Write(const void* data, std::size_t size);
  // Rewrites bytes already written; files only (a header whose sizes come at the end).
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  // Stores the file under its name; for the standard output, the bytes are out already.
  bool Commit();

  bool to_standard_output() const { return standard_; }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& what);

  output::SafeFile file_;
  bool standard_ = false;
  ByteSink sink_;
  std::string error_;
};

}  // namespace varlo::lib
