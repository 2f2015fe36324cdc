#include <windows.h>

#include "convert/input_file.hpp"

namespace varlo::convert {

bool InputFile::Open(const std::string& path) {
  Close();
  // Others may keep writing or even truncate the file while it is read; the reads then come
  // up short and the conversion stops cleanly.
  HANDLE handle = ::CreateFileA(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  handle_ = handle;
  return true;
}

void InputFile::Close() {
  if (handle_ != nullptr) ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

bool InputFile::is_open() const {
  return handle_ != nullptr;
}

std::size_t InputFile::Read(std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  while (handle_ != nullptr && total < buffer.size()) {
    const std::size_t left = buffer.size() - total;
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(static_cast<HANDLE>(handle_), buffer.data() + total, ask, &got, nullptr) ||
        got == 0) {
      break;
    }
    total += got;
  }
  return total;
}

std::optional<std::int64_t> InputFile::Size() {
  LARGE_INTEGER size;
  if (handle_ == nullptr || !::GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(size.QuadPart);
}

}  // namespace varlo::convert
