#include "sample_files.hpp"

#include <windows.h>

#include <bit>
#include <cstdio>
#include <limits>

#include "bytes/le_bytes.hpp"

namespace zpkhost {

namespace age = varlo::age;

std::vector<std::uint8_t> AgeFileImage(const age::HeaderSpec& spec,
                                       std::span<const std::uint32_t> words,
                                       std::size_t trailing_bytes) {
  const age::HeaderBytes header = age::EncodeHeader(spec);
  std::vector<std::uint8_t> image(header.begin(), header.end());
  image.resize(header.size() + 4 * words.size() + trailing_bytes, 0xA5);
  for (std::size_t i = 0; i < words.size(); ++i)
    varlo::store_u32_le(&image[header.size() + 4 * i], words[i]);
  return image;
}

std::vector<std::uint32_t> ScrambledWords(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint32_t> words(count);
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (auto& word : words) {
    state = state * 1664525u + 1013904223u;
    word = state;
  }
  return words;
}

namespace {

age::HeaderSpec Spec(std::int8_t channels, std::uint8_t format, std::string text) {
  age::HeaderSpec spec;
  spec.year = 24;  // the recorder's two-digit year
  spec.month = 5;
  spec.day = 17;
  spec.hour = 13;
  spec.minute = 45;
  spec.second = 30;
  spec.channel_count = channels;
  spec.sample_format = format;
  spec.id_number = 4711;
  spec.free_text = std::move(text);
  for (std::size_t k = 0; k < age::kMaxChannels; ++k) {
    age::ChannelSpec& channel = spec.channels[k];
    channel.gain_code = static_cast<std::uint8_t>(1 + k % 5);
    channel.id_number = static_cast<std::uint16_t>(100 + k);
    channel.pos_scale = 1.0f / 8388607.0f * static_cast<float>(k + 1);
    channel.neg_scale = 1.0f / 8388608.0f * static_cast<float>(k + 1);
  }
  return spec;
}

// Float samples whose bit patterns must pass through untouched: signed zeros, the
// smallest subnormal, infinities and quiet and signalling NaNs among ordinary values.
std::vector<std::uint32_t> FloatWords(std::size_t count) {
  std::vector<std::uint32_t> words = ScrambledWords(count, 9);
  const std::uint32_t specials[] = {0x00000000u,
                                    0x80000000u,
                                    0x00000001u,
                                    0x7F800000u,
                                    0xFF800000u,
                                    0x7FC00000u,
                                    0x7F800001u,
                                    0xFFFFFFFFu,
                                    std::bit_cast<std::uint32_t>(1.0f),
                                    std::bit_cast<std::uint32_t>(-1.5e-30f)};
  for (std::size_t i = 0; i < count; i += 97) words[i] = specials[(i / 97) % std::size(specials)];
  return words;
}

}  // namespace

std::vector<SampleFile> OneFile() {
  age::HeaderSpec spec;
  spec.channel_count = 2;
  return {{"one.dat", AgeFileImage(spec, ScrambledWords(2 * 2100, 5))}};
}

std::vector<SampleFile> ValidationFiles() {
  std::vector<SampleFile> files;
  // 4500 frames come in pieces of 2000, 2000 and 500; the 7 bytes after them are no frame.
  files.push_back({"int24-3ch.dat",
                   AgeFileImage(Spec(3, 0, "three channels"), ScrambledWords(3 * 4500, 1), 7)});
  age::HeaderSpec float_spec = Spec(2, age::kFloatSampleFormat, "float samples");
  float_spec.interval_code = -2;
  files.push_back({"float-2ch.age", AgeFileImage(float_spec, FloatWords(2 * 2001))});
  files.push_back({"truncated.dat", std::vector<std::uint8_t>(1000, 0x11)});
  files.push_back({"empty.dat", {}});
  files.push_back({"missing.dat", {}, SampleFile::kMissing});
  files.push_back({"locked.dat", AgeFileImage(Spec(1, 0, "locked"), ScrambledWords(50, 2)),
                   SampleFile::kLocked});
  files.push_back({"header-only.dat", AgeFileImage(Spec(3, 0, "no frames"), {})});
  age::HeaderSpec wide = Spec(16, 0, "sixteen channels, before 1970");
  wide.year = 1969;
  wide.interval_code = 5;
  files.push_back({"int24-16ch.dat", AgeFileImage(wide, ScrambledWords(16 * 10, 3), 60)});
  files.push_back({"twenty-channels.dat", AgeFileImage(Spec(20, 0, "bad"), ScrambledWords(40, 4))});
  return files;
}

SampleDirectory::SampleDirectory(const std::vector<SampleFile>& files) {
  char temp[MAX_PATH];
  const DWORD length = GetTempPathA(sizeof temp, temp);
  std::string base(temp, length);
  if (!base.empty() && base.back() == '\\') base.pop_back();
  for (int attempt = 0;; ++attempt) {
    path_ =
        base + "\\zpkhost-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(attempt);
    if (CreateDirectoryA(path_.c_str(), nullptr)) break;
    if (attempt > 100) {
      ok_ = false;
      return;
    }
  }
  for (const SampleFile& file : files) {
    if (file.kind == SampleFile::kMissing) continue;
    const std::string path = path_ + "\\" + file.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
      ok_ = false;
      continue;
    }
    if (!file.bytes.empty() &&
        std::fwrite(file.bytes.data(), 1, file.bytes.size(), out) != file.bytes.size())
      ok_ = false;
    std::fclose(out);
    written_.push_back(path);
    if (file.kind == SampleFile::kLocked) {
      // Shares nothing, so any other open of the file fails while the batch runs.
      HANDLE lock = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (lock == INVALID_HANDLE_VALUE) ok_ = false;
      locks_.push_back(lock);
    }
  }
}

SampleDirectory::~SampleDirectory() {
  for (void* lock : locks_) CloseHandle(lock);
  for (const std::string& path : written_) DeleteFileA(path.c_str());
  RemoveDirectoryA(path_.c_str());
}

}  // namespace zpkhost
