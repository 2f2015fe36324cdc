// The reader's own benchmarks, registered into the end-to-end program so that they run
// interleaved with its plain read loop over the same file.
#pragma once

#include <string>

namespace varlo::bench {

// Registers, for the integer-mode AGE file at `path`:
//   Reader/whole/<n>ch    AgeFile::Read of every frame into one caller buffer of the file's size
//   Reader/chunks/<n>ch   AgeFile::Read of every frame, 1 MiB at a time into one reused buffer
//   Reader/windows/<n>ch  AgeFile::Read of random one-second windows of three channels
// Each counts the bytes of the file its reads span, so that it compares with the read loop.
void RegisterReaderBenchmarks(const std::string& path);

}  // namespace varlo::bench
