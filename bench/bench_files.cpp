/*
 * Builds the benchmark inputs on demand: a path is composed from kind, channel count and size, an
 * existing file that matches is kept, and otherwise the file is written afresh in chunks.
 * AgeFrames fixes the length of both formats, and both writers start FillWords from state 1, so
 * the WAV and the integer AGE file hold equal samples. An existing file is judged by its size or
 * its frame and channel counts, not its contents, so after a change to the generated data the old
 * files must be deleted.
 */
#include "bench/bench_files.hpp"

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "age/age_writer.hpp"
#include "bench/bench_words.hpp"
#include "bytes/le_bytes.hpp"

namespace varlo::bench {
namespace {

constexpr std::size_t kChunkFrames = 2000;

// Answers -1 when stat fails, which matches no wanted size, so a missing file gets written.
std::int64_t FileSize(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

std::string Name(const std::string& dir, const char* kind, std::size_t nch, std::size_t mebibytes,
                 const char* extension) {
  return dir + "/" + kind + "-" + std::to_string(nch) + "ch-" + std::to_string(mebibytes) + "MiB" +
         extension;
}

// The 24-bit value of every word, as the WAV holds it: the sign-extended low three bytes.
std::int32_t Low24(std::uint32_t word) {
  // The left shift drops the upper byte and moves bit 23 into the sign bit; the signed right shift
  // then spreads it: 0x12FFFFFF becomes 0xFFFFFF00 and then -1.
  return static_cast<std::int32_t>(word << 8) >> 8;
}

age::HeaderBytes BenchHeader(SampleMode mode, std::size_t nch) {
  age::HeaderSpec spec;
  spec.channel_count = static_cast<std::int8_t>(nch);
  spec.sample_format = mode == SampleMode::kFloat ? age::kFloatSampleFormat : 0;
  spec.free_text = "benchmark data";
  for (std::size_t c = 0; c < nch; ++c) {
    spec.channels[c].pos_scale = BenchPosScale(c);
    spec.channels[c].neg_scale = BenchNegScale(c);
  }
  return age::EncodeHeader(spec);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

std::string AgeFilePath(const std::string& dir, SampleMode mode, std::size_t nch,
                        std::size_t mebibytes) {
  return Name(dir, mode == SampleMode::kFloat ? "age-float" : "age-int", nch, mebibytes, ".age");
}

std::string WavFilePath(const std::string& dir, std::size_t nch, std::size_t mebibytes) {
  return Name(dir, "wav24", nch, mebibytes, ".wav");
}

std::int64_t AgeFrames(std::size_t nch, std::size_t mebibytes) {
  const auto bytes = static_cast<std::int64_t>(mebibytes) << 20;
  // The division rounds down to whole frames. With a 2048-byte header, 1 MiB and 3 channels,
  // 1046528 / 12 gives 87210 frames, and the file ends 8 bytes short of the mebibyte.
  // EnsureAgeFile therefore compares with the size recomputed from the frames.
  return (bytes - static_cast<std::int64_t>(age::kHeaderSize)) / static_cast<std::int64_t>(4 * nch);
}

bool EnsureAgeFile(const std::string& path, SampleMode mode, std::size_t nch,
                   std::size_t mebibytes) {
  const std::int64_t frames = AgeFrames(nch, mebibytes);
  const auto want =
      static_cast<std::int64_t>(age::kHeaderSize) + frames * static_cast<std::int64_t>(4 * nch);
  if (FileSize(path) == want) return true;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    std::perror(path.c_str());
    return false;
  }
  const age::HeaderBytes header = BenchHeader(mode, nch);
  bool ok = std::fwrite(header.data(), 1, header.size(), file.get()) == header.size();
  std::vector<std::uint8_t> chunk(4 * nch * kChunkFrames);
  std::uint64_t state = 1;
  for (std::int64_t done = 0; ok && done < frames;) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(frames - done, static_cast<std::int64_t>(kChunkFrames)));
    // The state carries over from chunk to chunk, so the samples do not depend on kChunkFrames.
    FillWords(chunk.data(), n * nch, state);
    if (mode == SampleMode::kFloat) {
      // Finite values in the range the integer files convert to; the float path copies
      // them unchanged whatever they are.
      for (std::size_t i = 0; i < n * nch; ++i) {
        // The 24-bit range scaled by 1e-6 gives values from about -8.39 to 8.39.
        const float value = static_cast<float>(Low24(load_u32_le(&chunk[4 * i]))) * 1e-6f;
        store_f32_le(&chunk[4 * i], value);
      }
    }
    ok = std::fwrite(chunk.data(), 1, 4 * n * nch, file.get()) == 4 * n * nch;
    done += static_cast<std::int64_t>(n);
  }
  // fwrite may have left data in the stdio buffer, so a full disk can first show here; FileCloser
  // drops the result of fclose.
  if (std::fflush(file.get()) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return ok;
}

bool EnsureWavFile(const std::string& path, std::size_t nch, std::size_t mebibytes) {
  const std::int64_t frames = AgeFrames(nch, mebibytes);
  // libsndfile wants the format field zero when opening for reading; the open fills in the rest.
  SF_INFO probe{};
  if (SNDFILE* existing = sf_open(path.c_str(), SFM_READ, &probe)) {
    sf_close(existing);
    if (probe.frames == frames && probe.channels == static_cast<int>(nch)) return true;
  }
  SF_INFO info{};
  info.samplerate = 1000;
  info.channels = static_cast<int>(nch);
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), sf_strerror(nullptr));
    return false;
  }
  std::vector<std::uint8_t> chunk(4 * nch * kChunkFrames);
  std::vector<int> values(nch * kChunkFrames);
  std::uint64_t state = 1;  // the same sequence as the integer AGE file
  bool ok = true;
  for (std::int64_t done = 0; ok && done < frames;) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(frames - done, static_cast<std::int64_t>(kChunkFrames)));
    FillWords(chunk.data(), n * nch, state);
    // libsndfile's int samples are left-aligned: a 24-bit file keeps the upper three bytes.
    for (std::size_t i = 0; i < n * nch; ++i) {
      // The value -1 is stored as 0xFFFFFF00, whose upper three bytes are the 24-bit -1.
      values[i] =
          static_cast<int>(static_cast<std::uint32_t>(Low24(load_u32_le(&chunk[4 * i]))) << 8);
    }
    ok = sf_writef_int(file, values.data(), static_cast<sf_count_t>(n)) ==
         static_cast<sf_count_t>(n);
    done += static_cast<std::int64_t>(n);
  }
  // The error text belongs to the open handle, so it is fetched before sf_close.
  if (!ok) std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(file));
  sf_close(file);
  return ok;
}

}  // namespace varlo::bench
