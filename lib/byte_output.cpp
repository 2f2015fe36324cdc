/*
 * Sends output bytes to a file or to the standard output, where a receiver given at opening can
 * take them instead of the descriptor. Opening chooses the destination, and the later calls follow
 * that choice. The first failure is kept, and from then on writing, rewriting and committing
 * return false without touching the destination. Only a file can be rewritten at an offset or has
 * anything to commit.
 */
#include "lib/byte_output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace varlo::lib {

std::string MakeOutputDirectory(const std::string& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (!error && std::filesystem::is_directory(directory, error)) return {};
  // A file in the way makes no error of its own in every library: name it so.
  if (!error) error = std::make_error_code(std::errc::not_a_directory);
  return "cannot create the output directory: " + error.message();
}

bool ByteOutput::Fail(const std::string& what) {
  // Keeps the first message, the cause, over later ones; the constant false lets callers end a
  // call with "|| Fail(...)".
  if (error_.empty()) error_ = what;
  return false;
}

bool ByteOutput::Open(const std::string& path, const output::Options& options, ByteSink sink) {
  standard_ = path == kStandardStream;
  sink_ = std::move(sink);
  if (standard_) return true;
  if (!file_.Create(path, options)) return Fail(file_.error());
  return true;
}

bool ByteOutput::Write(const void* data, std::size_t size) {
  if (!error_.empty()) return false;
  if (!standard_) return file_.Write(data, size) || Fail(file_.error());
  if (sink_) return sink_(data, size) || Fail("the receiver of the output took no more bytes");
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(STDOUT_FILENO, bytes, size);
    // An interrupted call is simply repeated, and a short write moves on to the rest. Zero counts
    // as a failure, since repeating it could loop forever.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      return Fail("cannot write the standard output: " +
                  std::string(written < 0 ? std::strerror(errno) : "it took no more bytes"));
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool ByteOutput::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (!error_.empty()) return false;
  if (standard_) return Fail("the standard output cannot be rewritten");
  return file_.WriteAt(offset, data, size) || Fail(file_.error());
}

bool ByteOutput::Commit() {
  if (!error_.empty()) return false;
  if (standard_) return true;
  return file_.Commit() || Fail(file_.error());
}

}  // namespace varlo::lib
