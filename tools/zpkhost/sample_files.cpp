/*
 * Builds AGE file images in memory and lays them out in a fresh temporary directory for the length
 * of a batch. An image is an encoded header, optionally patched with raw words, followed by sample
 * words, and the same seed gives the same samples. SampleDirectory creates files, folders and
 * locks in its constructor and undoes them in its destructor; a failed creation clears ok_, which
 * the caller has to check.
 */
#include "sample_files.hpp"

#include <windows.h>

#include <cstdio>

#include "bytes/le_bytes.hpp"

namespace zpkhost {

namespace age = varlo::age;

std::vector<std::uint8_t> AgeFileImage(const age::HeaderSpec& spec,
                                       std::span<const std::uint32_t> words,
                                       std::size_t trailing_bytes,
                                       std::span<const HeaderWord> header_words) {
  age::HeaderBytes header = age::EncodeHeader(spec);
  // Patched after encoding, so the exact bits win over what spec produced; each offset needs four
  // bytes left in the header.
  for (const HeaderWord& word : header_words) varlo::store_u32_le(&header[word.offset], word.bits);
  std::vector<std::uint8_t> image(header.begin(), header.end());
  // The fill value survives only in the trailing bytes: 3 words and 2 trailing bytes add 14 bytes,
  // of which the loop overwrites the first 12.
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

std::vector<SampleFile> OneFile() {
  age::HeaderSpec spec;
  spec.channel_count = 2;
  return {{"one.dat", AgeFileImage(spec, ScrambledWords(2 * 2100, 5))}};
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
    // A name already in use leads to the next number; the 102nd failure, at attempt 101, gives up.
    if (attempt > 100) {
      ok_ = false;
      return;
    }
  }
  for (const SampleFile& file : files) {
    const std::string path = path_ + "\\" + file.name;
    if (file.kind == SampleFile::kMissing) continue;
    if (file.kind == SampleFile::kDirectory) {
      if (!CreateDirectoryA(path.c_str(), nullptr)) ok_ = false;
      directories_.push_back(path);
      continue;
    }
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
  // Locks go first because a file opened without sharing cannot be deleted. Directories go in
  // reverse, so nested ones are gone before their parents, as RemoveDirectoryA takes only empty
  // ones.
  for (void* lock : locks_) CloseHandle(lock);
  for (const std::string& path : written_) DeleteFileA(path.c_str());
  for (auto it = directories_.rbegin(); it != directories_.rend(); ++it)
    RemoveDirectoryA(it->c_str());
  RemoveDirectoryA(path_.c_str());
}

}  // namespace zpkhost
