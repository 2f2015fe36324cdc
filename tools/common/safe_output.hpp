// Output files that nothing can lose or corrupt. Every file the tools store is first written
// to a temporary of its own in the output directory, created so that no existing file or
// link is ever opened, with every write, the flush and the close checked. Only a complete
// file is then moved to its final name, and the move replaces nothing unless asked to.
// A failed or abandoned output leaves nothing behind; so does an interruption or an abort
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGABRT on POSIX; Ctrl-C, Ctrl-Break and closing the
// console on Windows), which removes the temporaries in flight and ends the process as the
// signal would have.
//
// A temporary is named ".<final name>.<8 hex digits>.part": hidden, never ending in an
// input's (.dat, .age) or an output's (.rec, .wav, .csv, .h5, .json) extension, so one left
// by a killed run is never taken for either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace varlo::output {

struct Options {
  bool force = false;  // an existing final file (or link) may be replaced
  bool sync = false;   // the file and then its directory reach the disk before success
};

// The temporary's name for a final file name and a unique number.
std::string TemporaryName(const std::string& final_name, std::uint32_t unique);

class SafeFile {
 public:
  SafeFile() = default;
  ~SafeFile();  // abandons an output that was not committed
  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  // Creates the temporary beside final_path. Fails, touching nothing, when final_path
  // exists and options.force is not set (error() then says so and names it).
  bool Create(const std::string& final_path, const Options& options);
  // Buffered; a failure is reported by this call or a later one.
  bool Write(const void* data, std::size_t size);
  // Writes out the buffer, so that the descriptor holds everything written so far.
  bool Flush();
  // Flushes, syncs with Options::sync, closes, and moves the file to its final name.
  bool Commit();
  // Closes and removes the temporary; nothing happens to the final name.
  void Abandon();

  bool open() const { return open_; }
  const std::string& final_path() const { return final_path_; }
  const std::string& temporary_path() const { return temporary_path_; }
  // Why the last call failed.
  const std::string& error() const { return error_; }
  // True when the last failure was an existing final name.
  bool refused_existing() const { return refused_existing_; }

#ifndef _WIN32
  // The descriptor of the temporary, for writers that write on their own (after Flush).
  int descriptor() const {
    return descriptor_;
  }
  // Writes out the buffer, then the bytes at `offset`, for a header whose sizes are known
  // only at the end; the position for Write stays where it was.
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t size);
  // For a library that creates its file by name (HDF5): closes and removes the temporary
  // but keeps its name for this output, so that the library creates the file there itself,
  // exclusively (O_CREAT|O_EXCL: nothing that appears under the name is ever opened, and
  // nothing is truncated). An interruption still removes what stands under the name, and
  // Commit syncs it (with --sync) and moves it into place as ever.
  bool HandOverName();
#endif

 private:
  bool Fail(const std::string& what);
  bool Refuse();
  // Creates the file at `path` exclusively, never opening what stands there (per system).
  enum class Creation { kCreated, kNameTaken, kFailed };
  Creation CreateExclusive(const std::string& path, std::string& error);
  bool WriteOut(const void* data, std::size_t size);
  bool CloseHandle();
  bool MoveToFinal();
  void ForgetTemporary();

  std::string final_path_;
  std::string temporary_path_;
  Options options_;
  std::vector<std::uint8_t> buffer_;
  std::string error_;
  bool open_ = false;
  bool refused_existing_ = false;
  int slot_ = -1;  // the temporary's place among those an interruption removes
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int descriptor_ = -1;
  bool handed_over_ = false;  // the temporary's name went to a library; no descriptor here
#endif
};

// Standard output as a well-behaved tool leaves it: everything flushed and no write lost.
// Answers an empty text, or why not.
std::string FinishStandardOutput();

}  // namespace varlo::output
