/*
 * Reads an input file, pipe or device through Win32 handles for the conversion. Open stores the
 * handle and classifies it, and that kind decides whether Size and Seek work, while Read serves
 * every kind. Failures are kept as an error code plus readable text, separately for opening and
 * reading.
 */
#include <windows.h>

#include "convert/input_file.hpp"

namespace varlo::convert {
namespace {

// FormatMessageA returns 0 when it has no text, which leaves the string empty and selects the
// numeric fallback. Otherwise the trailing line break and full stop go: "Access is denied.\r\n"
// becomes "Access is denied".
std::string SystemMessage(DWORD code) {
  char text[256] = {};
  const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "system error " + std::to_string(code) : message;
}

SourceKind KindOf(HANDLE handle) {
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return SourceKind::kRegular;
    case FILE_TYPE_PIPE:
    case FILE_TYPE_CHAR:
      return SourceKind::kStream;
    default:
      return SourceKind::kOther;
  }
}

}  // namespace

bool InputFile::Open(const std::string& path) {
  // Resets handle, kind and read errors first, so a failed open leaves the object closed.
  Close();
  open_error_.clear();
  open_code_.clear();
  // Others may keep writing or even truncate the file while it is read; the reads then come
  // up short and the conversion stops cleanly.
  HANDLE handle = ::CreateFileA(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Fetched before anything else, since later system calls may overwrite the thread's last
    // error.
    const DWORD error = ::GetLastError();
    open_code_ = std::error_code(static_cast<int>(error), std::system_category());
    open_error_ = SystemMessage(error);
    return false;
  }
  handle_ = handle;
  kind_ = KindOf(handle);
  return true;
}

// Open errors survive this call; a null handle makes repeated calls harmless.
void InputFile::Close() {
  if (handle_ != nullptr) ::CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  kind_ = SourceKind::kOther;
  read_error_.clear();
  read_code_.clear();
}

// Loops until the buffer is full, the input ends or a read fails. Bytes gathered before a failure
// still count, so after a short result read_code_ tells an error from the end.
std::size_t InputFile::Read(std::span<std::uint8_t> buffer) {
  std::size_t total = 0;
  while (handle_ != nullptr && total < buffer.size()) {
    const std::size_t left = buffer.size() - total;
    // ReadFile takes a 32-bit count, so larger requests are split: 2.5 GiB is asked for as 1, 1
    // and 0.5 GiB.
    const DWORD ask = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD got = 0;
    if (!::ReadFile(static_cast<HANDLE>(handle_), buffer.data() + total, ask, &got, nullptr)) {
      const DWORD code = ::GetLastError();
      // A pipe whose writer closed reports its end as an error.
      if (code != ERROR_BROKEN_PIPE && code != ERROR_HANDLE_EOF) {
        read_code_ = std::error_code(static_cast<int>(code), std::system_category());
        read_error_ = SystemMessage(code);
      }
      break;
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

std::optional<std::int64_t> InputFile::Size() {
  LARGE_INTEGER size;
  if (handle_ == nullptr || kind_ != SourceKind::kRegular ||
      !::GetFileSizeEx(static_cast<HANDLE>(handle_), &size)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(size.QuadPart);
}

bool InputFile::Seek(std::int64_t offset) {
  if (handle_ == nullptr || kind_ != SourceKind::kRegular || offset < 0) return false;
  LARGE_INTEGER distance;
  distance.QuadPart = offset;
  return ::SetFilePointerEx(static_cast<HANDLE>(handle_), distance, nullptr, FILE_BEGIN) != 0;
}

}  // namespace varlo::convert
