// Files that try to break the converter, each with what the host must see when a one-file
// batch names it: every service call in order, the frame counts, the progress text, the
// batch's answer, and nothing else. The same table runs against the portable batch (the
// unit tests, natively and under wine) and against the real DLL (tests/hostile_dll).
#pragma once

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "age/age_writer.hpp"
#include "bytes/le_bytes.hpp"
#include "convert/sample_scale.hpp"
#include "record/record_header.hpp"
#include "support/age_fixture.hpp"

namespace varlo::testing::hostile {

inline constexpr char kRecordName[] = "record";
inline constexpr std::int32_t kBatchResult = 42;
inline constexpr std::size_t kKeptValues = std::size_t{1} << 20;

// What reached the host during one batch.
struct Observed {
  std::vector<std::string> calls;
  std::vector<std::uint8_t> record_header;  // the last CreateRecord's
  std::vector<std::uint32_t> sample_bits;   // the values delivered, up to kKeptValues
  std::vector<std::uint32_t> last_block;    // the values of the last WriteSamples call
  std::int64_t frames = 0;
  std::int32_t answer = -1;
  std::int32_t result_out = 0;
};

// A case's files are written; this is the request that names them and what must arrive.
struct Prepared {
  std::string directory;        // the request's base directory
  std::string name;             // its one file name
  std::string path;             // the file, for a host that changes it during the batch
  std::int64_t shrink_to = -1;  // the first WriteSamples cuts the file to this many bytes

  std::vector<std::string> calls;
  std::int32_t answer = 0;
  std::optional<std::vector<std::uint32_t>> sample_bits;  // every value, when checked
  std::function<void(const Observed&)> check;             // further checks
};

enum class Where { kEverywhere, kUnprivileged, kPosix };

struct HostileCase {
  const char* title;
  Where where;
  std::function<Prepared(const TempDir&)> prepare;
};

// GoogleTest prints a row by its title; its fallback would dump the bytes of the struct,
// padding included.
inline void PrintTo(const HostileCase& row, std::ostream* out) {
  *out << row.title;
}

// Why this row does not run here, or nullopt.
inline std::optional<std::string> SkipReason(Where where) {
#if defined(_WIN32)
  if (where == Where::kUnprivileged) return "file permissions are a POSIX matter";
  if (where == Where::kPosix) return "named pipes in the file system are a POSIX matter";
#else
  if (where == Where::kUnprivileged && ::geteuid() == 0) {
    return "root reads every file, so an unreadable file cannot be made";
  }
#endif
  return std::nullopt;
}

// The host side shared by the fake hosts: logs every call and answers as a content host.
class HostRecorder {
 public:
  HostRecorder(const Prepared& prepared, Observed& seen) : prepared_(prepared), seen_(seen) {}

  void BeginBatch() { seen_.calls.push_back("BeginBatch"); }
  void EndBatch() { seen_.calls.push_back("EndBatch"); }
  std::int32_t BatchResult() {
    seen_.calls.push_back("BatchResult");
    return kBatchResult;
  }
  std::int32_t CreateRecord(const std::uint8_t* header, char* name) {
    seen_.calls.push_back("CreateRecord");
    seen_.record_header.assign(header, header + record::kHeaderSize);
    std::copy_n(kRecordName, sizeof(kRecordName) - 1, name);
    return 0;
  }
  std::int32_t WriteSamples(const float* block, std::int32_t channels, std::int32_t frames) {
    seen_.calls.push_back("WriteSamples " + std::to_string(channels) + "x" +
                          std::to_string(frames));
    const auto values = static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames);
    seen_.last_block.resize(values);
    if (values > 0) std::memcpy(seen_.last_block.data(), block, 4 * values);
    const std::size_t kept =
        std::min(values, kKeptValues - std::min(kKeptValues, seen_.sample_bits.size()));
    seen_.sample_bits.insert(seen_.sample_bits.end(), seen_.last_block.begin(),
                             seen_.last_block.begin() + static_cast<std::ptrdiff_t>(kept));
    seen_.frames += frames;
    if (prepared_.shrink_to >= 0 && !shrunk_) {
      shrunk_ = true;
      std::error_code error;
      std::filesystem::resize_file(prepared_.path, static_cast<std::uintmax_t>(prepared_.shrink_to),
                                   error);
      if (error) seen_.calls.push_back("(the file could not be cut: " + error.message() + ")");
    }
    return 0;
  }
  // A call the row does not expect at all, such as a service slot the plug-in never uses.
  void Unexpected(const std::string& what) { seen_.calls.push_back(what); }
  std::int32_t Progress(std::int32_t index, const char* text) {
    seen_.calls.push_back("Progress " + std::to_string(index) + " '" + text + "'");
    return 0;
  }

 private:
  const Prepared& prepared_;
  Observed& seen_;
  bool shrunk_ = false;
};

inline void ExpectSeen(const Prepared& want, const Observed& seen) {
  // The logs can be long (a 4 GiB file); name the first difference rather than print both.
  const auto mismatch =
      std::mismatch(want.calls.begin(), want.calls.end(), seen.calls.begin(), seen.calls.end());
  if (mismatch.first != want.calls.end() || mismatch.second != seen.calls.end()) {
    ADD_FAILURE() << "call " << (mismatch.first - want.calls.begin()) + 1 << " is '"
                  << (mismatch.second != seen.calls.end() ? *mismatch.second : "(none)")
                  << "', expected '"
                  << (mismatch.first != want.calls.end() ? *mismatch.first : "(none)") << "' ("
                  << seen.calls.size() << " calls, " << want.calls.size() << " expected)";
  }
  EXPECT_EQ(seen.answer, want.answer);
  EXPECT_EQ(seen.result_out, kBatchResult);
  if (want.sample_bits) {
    EXPECT_TRUE(seen.sample_bits == *want.sample_bits) << "samples differ";
  }
  if (want.check) want.check(seen);
  EXPECT_FALSE(FileIsOpenInProcess(want.path)) << "the file was left open";
}

// ---- building the rows ----

inline std::vector<std::string> NoFileCalls() {
  return {"BeginBatch", "Progress 1 ''", "EndBatch", "BatchResult"};
}

// A converted file: its record, one call per piece of at most 2000 frames, its report.
inline std::vector<std::string> ConvertedCalls(std::int32_t channels,
                                               const std::vector<std::int64_t>& pieces) {
  std::vector<std::string> calls = {"BeginBatch", "CreateRecord"};
  for (const std::int64_t frames : pieces) {
    calls.push_back("WriteSamples " + std::to_string(channels) + "x" + std::to_string(frames));
  }
  calls.push_back(std::string("Progress 1 '") + kRecordName + "'");
  calls.push_back("EndBatch");
  calls.push_back("BatchResult");
  return calls;
}

inline std::vector<std::int64_t> Pieces(std::int64_t frames) {
  std::vector<std::int64_t> pieces;
  do {
    pieces.push_back(std::min<std::int64_t>(frames, 2000));
    frames -= pieces.back();
  } while (frames > 0);
  return pieces;
}

// The values the host must receive for the words of a file with this header.
inline std::vector<std::uint32_t> ExpectedBits(const age::HeaderSpec& spec,
                                               const std::vector<std::uint32_t>& words) {
  std::vector<std::uint32_t> bits;
  const auto channels = static_cast<std::size_t>(spec.channel_count);
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (spec.sample_format == age::kFloatSampleFormat) {
      bits.push_back(words[i]);
    } else {
      const age::ChannelSpec& channel = spec.channels[i % channels];
      bits.push_back(std::bit_cast<std::uint32_t>(convert::ScaleSample(
          static_cast<std::int32_t>(words[i]), channel.pos_scale, channel.neg_scale)));
    }
  }
  return bits;
}

inline age::HeaderSpec Spec(std::int8_t channels, std::uint8_t format = 0) {
  age::HeaderSpec spec;
  spec.channel_count = channels;
  spec.sample_format = format;
  for (std::size_t k = 0; k < age::kMaxChannels; ++k) {
    spec.channels[k].pos_scale = 0.5f + static_cast<float>(k);
    spec.channels[k].neg_scale = -2.0f - static_cast<float>(k);
  }
  return spec;
}

inline Prepared Request(const TempDir& dir, const std::string& name) {
  Prepared prepared;
  prepared.directory = dir.path();
  prepared.name = name;
  prepared.path = dir.File(name);
  return prepared;
}

// A file of raw bytes that no host call may follow.
inline HostileCase Unreadable(const char* title, std::vector<std::uint8_t> bytes) {
  return {title, Where::kEverywhere, [bytes](const TempDir& dir) {
            dir.Write("file.age", bytes);
            Prepared prepared = Request(dir, "file.age");
            prepared.calls = NoFileCalls();
            return prepared;
          }};
}

// A header the converter must refuse before any host call, with frames behind it.
inline HostileCase Refused(const char* title, age::HeaderSpec spec) {
  const std::vector<std::uint32_t> words = PatternWords(4, 8);
  return Unreadable(title, AgeImage(spec, words));
}

inline age::HeaderSpec WithInterval(std::int8_t code) {
  age::HeaderSpec spec = Spec(2);
  spec.interval_code = code;
  return spec;
}

inline std::vector<std::uint8_t> HeaderOf(std::size_t size) {
  std::vector<std::uint8_t> image = AgeImage(Spec(3), {});
  image.resize(size);
  return image;
}

// A 2-channel file of 4500 frames that the host cuts to `cut_to` bytes while it takes the
// first piece; `whole` frames survive the cut.
inline HostileCase Shrinking(const char* title, std::int64_t cut_to, std::int64_t whole) {
  return {title, Where::kEverywhere, [cut_to, whole](const TempDir& dir) {
            const age::HeaderSpec spec = Spec(2);
            const std::vector<std::uint32_t> words = PatternWords(2, 4500);
            dir.Write("shrinks.age", AgeImage(spec, words));
            Prepared prepared = Request(dir, "shrinks.age");
            prepared.shrink_to = cut_to;
            std::vector<std::int64_t> pieces = {2000};
            if (whole > 2000) pieces.push_back(whole - 2000);
            prepared.calls = ConvertedCalls(2, pieces);
            prepared.answer = 1;  // the frames could not all be read
            prepared.sample_bits = ExpectedBits(
                spec, std::vector<std::uint32_t>(
                          words.begin(), words.begin() + static_cast<std::ptrdiff_t>(2 * whole)));
            return prepared;
          }};
}

inline std::int64_t SampleCountOf(const Observed& seen) {
  if (seen.record_header.size() != record::kHeaderSize) return -1;
  return static_cast<std::int64_t>(load_u64_le(&seen.record_header[record::kSampleCount]));
}

inline constexpr std::int64_t kBigFrames = (std::int64_t{1} << 26) + 3;
inline constexpr std::int64_t kBigFrameBytes = 16 * 4;

// 16 float channels with a sparse middle: 2^26 + 3 frames, 4 GiB and 2 kB of samples. The
// first and the last frames hold a pattern, so the last block shows that the reads went on
// past 4 GiB in the right place.
inline HostileCase Beyond4GiB() {
  return {"a file of more than 4 GiB", Where::kEverywhere, [](const TempDir& dir) {
            const age::HeaderSpec spec = Spec(16, age::kFloatSampleFormat);
            const std::vector<std::uint32_t> head = PatternWords(16, 2000, 3);
            const std::vector<std::uint32_t> tail = PatternWords(16, kBigFrames % 2000, 4);
            const std::string path = dir.Write("big.age", AgeImage(spec, head));
            const std::int64_t tail_offset =
                2048 + (kBigFrames - kBigFrames % 2000) * kBigFrameBytes;
            std::filesystem::resize_file(path, static_cast<std::uintmax_t>(tail_offset));
            {
              const std::vector<std::uint8_t> tail_image = AgeImage(spec, tail, 5);
              std::ofstream out(path, std::ios::binary | std::ios::app);
              out.write(reinterpret_cast<const char*>(tail_image.data()) + 2048,
                        static_cast<std::streamsize>(tail_image.size() - 2048));
            }
            Prepared prepared = Request(dir, "big.age");
            prepared.calls = ConvertedCalls(16, Pieces(kBigFrames));
            prepared.check = [head, tail](const Observed& seen) {
              EXPECT_EQ(SampleCountOf(seen), kBigFrames);
              EXPECT_EQ(seen.frames, kBigFrames);
              ASSERT_GE(seen.sample_bits.size(), head.size());
              EXPECT_TRUE(std::equal(head.begin(), head.end(), seen.sample_bits.begin()))
                  << "the first piece is not the file's first frames";
              EXPECT_TRUE(seen.last_block == tail) << "the last piece is not the file's tail";
            };
            return prepared;
          }};
}

inline std::vector<HostileCase> HostileCases() {
  std::vector<HostileCase> cases = {
      Unreadable("an empty file", {}),
      Unreadable("a file of 1 byte", {0x01}),
      Unreadable("a file of 2047 bytes", HeaderOf(2047)),
      {"a file of exactly 2048 bytes", Where::kEverywhere,
       [](const TempDir& dir) {
         dir.Write("header.age", HeaderOf(2048));
         Prepared prepared = Request(dir, "header.age");
         prepared.calls = ConvertedCalls(3, {0});
         prepared.check = [](const Observed& seen) { EXPECT_EQ(SampleCountOf(seen), 0); };
         return prepared;
       }},
      Refused("channel count 0", Spec(0)),
      Refused("channel count 17", Spec(17)),
      Refused("channel count 0x80", Spec(static_cast<std::int8_t>(0x80))),
      Refused("channel count 0xFF", Spec(static_cast<std::int8_t>(0xFF))),
      Refused("interval code -3", WithInterval(-3)),
      Refused("interval code 6", WithInterval(6)),
      Refused("interval code 0x7F", WithInterval(0x7F)),
      Refused("interval code 0x80", WithInterval(static_cast<std::int8_t>(0x80))),
      {"gain codes above 8", Where::kEverywhere,
       [](const TempDir& dir) {
         age::HeaderSpec spec = Spec(2);
         spec.channels[0].gain_code = 9;
         spec.channels[1].gain_code = 0xFF;
         const std::vector<std::uint32_t> words = PatternWords(2, 7);
         dir.Write("gains.age", AgeImage(spec, words));
         Prepared prepared = Request(dir, "gains.age");
         prepared.calls = ConvertedCalls(2, {7});
         prepared.sample_bits = ExpectedBits(spec, words);
         prepared.check = [](const Observed& seen) {
           ASSERT_EQ(seen.record_header.size(), record::kHeaderSize);
           for (std::size_t channel = 1; channel <= 2; ++channel) {
             const auto gain = static_cast<std::size_t>(record::DescriptorOffset(channel)) +
                               static_cast<std::size_t>(record::kGain);
             EXPECT_EQ(load_u32_le(&seen.record_header[gain]), record::kUnityGain)
                 << "channel " << channel << ": a gain beyond the table counts as 0, the ratio 1/1";
           }
         };
         return prepared;
       }},
      {"a partial last frame", Where::kEverywhere,
       [](const TempDir& dir) {
         const age::HeaderSpec spec = Spec(3);
         const std::vector<std::uint32_t> words = PatternWords(3, 5);
         dir.Write("partial.age", AgeImage(spec, words, 11));
         Prepared prepared = Request(dir, "partial.age");
         prepared.calls = ConvertedCalls(3, {5});
         prepared.sample_bits = ExpectedBits(spec, words);
         return prepared;
       }},
      Beyond4GiB(),
      Shrinking("a file that shrinks while it is read, mid-frame", 2048 + 8 * 3100 + 3, 3100),
      Shrinking("a file that shrinks to its header while it is read", 2048 + 5, 2000),
      {"a directory given as a file name", Where::kEverywhere,
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir.File("folder"));
         Prepared prepared = Request(dir, "folder");
         prepared.calls = NoFileCalls();
         return prepared;
       }},
      {"a file without read permission", Where::kUnprivileged,
       [](const TempDir& dir) {
         const std::string path = dir.Write("locked.age", AgeImage(Spec(1), PatternWords(1, 4)));
#if !defined(_WIN32)
         ::chmod(path.c_str(), 0);
#endif
         Prepared prepared = Request(dir, "locked.age");
         prepared.calls = NoFileCalls();
         return prepared;
       }},
      {"a named pipe without a writer given as a file name", Where::kPosix,
       [](const TempDir& dir) {
#if !defined(_WIN32)
         ::mkfifo(dir.File("pipe.dat").c_str(), 0600);
#endif
         Prepared prepared = Request(dir, "pipe.dat");
         prepared.calls = NoFileCalls();
         return prepared;
       }},
      {"a base directory longer than its 512-character field", Where::kEverywhere,
       [](const TempDir& dir) {
         dir.Write("x.age", AgeImage(Spec(1), PatternWords(1, 3)));
         Prepared prepared = Request(dir, "x.age");
         prepared.directory = dir.path() + std::string(600, 'd') + "\\";
         prepared.calls = NoFileCalls();
         return prepared;
       }},
      {"a file name longer than its 512-character field", Where::kEverywhere,
       [](const TempDir& dir) {
         const age::HeaderSpec spec = Spec(1);
         const std::vector<std::uint32_t> words = PatternWords(1, 3);
         dir.Write("x.age", AgeImage(spec, words));
         // The field keeps "x.age" and blanks; the characters beyond it are never part of
         // the path, so the file converts.
         Prepared prepared = Request(dir, "x.age" + std::string(512 - 5, ' ') + "tail.age");
         prepared.path = dir.File("x.age");
         prepared.calls = ConvertedCalls(1, {3});
         prepared.sample_bits = ExpectedBits(spec, words);
         return prepared;
       }},
  };
  return cases;
}

// A readable test name for GoogleTest's parameter names.
inline std::string CaseName(const HostileCase& row) {
  std::string name;
  for (const char c : std::string(row.title)) {
    name += (std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_';
  }
  return name;
}

}  // namespace varlo::testing::hostile
