// The large files the end-to-end benchmarks read, written once into a data directory and
// reused by later runs: AGE files in integer and float mode, and 24-bit WAV files that hold
// the same samples as the integer-mode AGE files, for the peers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace varlo::bench {

enum class SampleMode { kInteger, kFloat };

// The AGE file of about `bytes` bytes with nch channels: "<dir>/age-int-16ch-1024MiB.age".
std::string AgeFilePath(const std::string& dir, SampleMode mode, std::size_t nch,
                        std::size_t mebibytes);
std::string WavFilePath(const std::string& dir, std::size_t nch, std::size_t mebibytes);

// Writes the file unless one of the right size is already there. Answers false and prints
// why when it cannot.
bool EnsureAgeFile(const std::string& path, SampleMode mode, std::size_t nch,
                   std::size_t mebibytes);
bool EnsureWavFile(const std::string& path, std::size_t nch, std::size_t mebibytes);

// Frames in an AGE file of that size: the sample block fills the rest of the mebibytes.
std::int64_t AgeFrames(std::size_t nch, std::size_t mebibytes);

}  // namespace varlo::bench
