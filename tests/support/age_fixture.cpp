#include "support/age_fixture.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bytes/le_bytes.hpp"

namespace varlo::testing {

std::vector<std::uint8_t> AgeImage(const age::HeaderSpec& spec,
                                   std::span<const std::uint32_t> words,
                                   std::size_t trailing_bytes) {
  const age::HeaderBytes header = age::EncodeHeader(spec);
  std::vector<std::uint8_t> image(header.begin(), header.end());
  image.resize(header.size() + 4 * words.size() + trailing_bytes, 0xA5);
  for (std::size_t i = 0; i < words.size(); ++i) {
    store_u32_le(&image[header.size() + 4 * i], words[i]);
  }
  return image;
}

std::vector<std::uint32_t> PatternWords(std::size_t channels, std::size_t frames,
                                        std::uint32_t seed) {
  std::vector<std::uint32_t> words(channels * frames);
  std::uint32_t state = seed * 2654435761u + 12345u;
  for (auto& word : words) {
    state = state * 1664525u + 1013904223u;  // any bits at all, the upper byte included
    word = state;
  }
  return words;
}

bool FileIsOpenInProcess(const std::string& path) {
#if defined(_WIN32)
  // An open that shares nothing fails while any other handle to the file exists.
  HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(handle);
  return false;
#else
  std::error_code error;
  const std::filesystem::path wanted = std::filesystem::weakly_canonical(path, error);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) == wanted) return true;
  }
  return false;
#endif
}

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("varlo-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(dir);
  path_ = dir.string();
  path_ += static_cast<char>(std::filesystem::path::preferred_separator);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Write(const std::string& name, std::span<const std::uint8_t> bytes) const {
  const std::string file = File(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + file);
  return file;
}

}  // namespace varlo::testing
