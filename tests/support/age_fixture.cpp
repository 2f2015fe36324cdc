#include "support/age_fixture.hpp"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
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

// A folder of its own for every test, also among the test programs that run at once: made
// under a random name, and taken only when this process created it, never when it was there.
TempDir::TempDir() {
  static std::mutex busy;
  static std::mt19937_64 generator{std::random_device{}()};
  const std::filesystem::path top = std::filesystem::temp_directory_path();
  for (;;) {
    std::uint64_t number = 0;
    {
      std::lock_guard lock(busy);
      number = generator();
    }
    char digits[24] = {};
    std::to_chars(digits, digits + sizeof digits - 1, number, 16);
    const std::string name = std::string("varlo-test-") + digits;
    const std::filesystem::path dir = top / name;
    if (!std::filesystem::create_directory(dir)) continue;  // another's: draw again
    path_ = dir.string();
    path_ += static_cast<char>(std::filesystem::path::preferred_separator);
    return;
  }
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
