// The safe output on Windows: CREATE_NEW temporaries, a hard link (or MoveFileExA without
// MOVEFILE_REPLACE_EXISTING) to the final name, and a console control handler that removes the
// temporaries in flight on Ctrl-C, Ctrl-Break or when the console closes, then ends the process.
#include <windows.h>

#include <mutex>

#include "safe_output.hpp"
#include "safe_output_slots.hpp"

namespace varlo::output {
namespace {

// What a process ended by Ctrl-C answers on Windows.
constexpr UINT kInterruptedExitCode = 0xC000013Au;
// WriteFile takes 32-bit sizes.
constexpr std::size_t kLargestWrite = 1u << 30;
// The ANSI file functions take paths of MAX_PATH characters at most: every temporary that
// exists has its slot.
static_assert(slots::kPathBytes >= MAX_PATH);

BOOL WINAPI RemoveTemporariesAndExit(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  slots::Slot* all = slots::All();
  // The writer's handle shares deletion, so the file goes when the process ends below.
  for (int i = 0; i < slots::kCount; ++i) {
    if (all[i].state.load() == slots::kActive) DeleteFileA(all[i].path);
  }
  ExitProcess(kInterruptedExitCode);
}

}  // namespace

void system::InstallInterruptCleanup() {
  static std::once_flag installed;
  std::call_once(installed, [] { SetConsoleCtrlHandler(RemoveTemporariesAndExit, TRUE); });
}

namespace {

std::string ErrorText(DWORD error) {
  char text[256] = {};
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, 0, text, sizeof text, nullptr);
  std::string message(text, length);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "Windows error " + std::to_string(error);
  return message;
}

bool IsExistsError(DWORD error) {
  return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
}

}  // namespace

// The directory's own entry counts too, since a link whose target is missing has no
// attributes to read (under wine).
bool system::NameTaken(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

SafeFile::Creation SafeFile::CreateExclusive(const std::string& path, std::string& error) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    handle_ = handle;
    return Creation::kCreated;
  }
  const DWORD code = GetLastError();
  if (IsExistsError(code)) return Creation::kNameTaken;
  error = ErrorText(code);
  return Creation::kFailed;
}

bool SafeFile::WriteOut(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const auto part = static_cast<DWORD>(size < kLargestWrite ? size : kLargestWrite);
    DWORD written = 0;
    if (!WriteFile(handle_, bytes, part, &written, nullptr)) return Fail(ErrorText(GetLastError()));
    if (written == 0) return Fail("the file took no more bytes");
    bytes += written;
    size -= written;
  }
  return true;
}

bool SafeFile::CloseHandle() {
  const bool synced = !options_.sync || FlushFileBuffers(handle_);
  const DWORD sync_error = GetLastError();
  const bool closed = ::CloseHandle(handle_) != 0;
  const DWORD close_error = GetLastError();
  handle_ = nullptr;
  open_ = false;
  if (!synced) return Fail("cannot sync: " + ErrorText(sync_error));
  if (!closed) return Fail(ErrorText(close_error));
  return true;
}

bool SafeFile::MoveToFinal() {
  const DWORD through = options_.sync ? MOVEFILE_WRITE_THROUGH : 0u;
  if (options_.force) {
    if (!MoveFileExA(temporary_path_.c_str(), final_path_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | through))
      return Fail("cannot move it into place: " + ErrorText(GetLastError()));
    ForgetTemporary();
    return true;
  }
  // A second name for the file never replaces anything, not even a link whose target is
  // missing, which wine does not show and a move would replace. File systems without hard
  // links take the move, which replaces nothing without MOVEFILE_REPLACE_EXISTING either.
  if (CreateHardLinkA(final_path_.c_str(), temporary_path_.c_str(), nullptr)) {
    DeleteFileA(temporary_path_.c_str());
    ForgetTemporary();
    return true;
  }
  if (IsExistsError(GetLastError())) return Refuse();
  if (!MoveFileExA(temporary_path_.c_str(), final_path_.c_str(), through)) {
    const DWORD error = GetLastError();
    if (IsExistsError(error)) return Refuse();
    return Fail("cannot move it into place: " + ErrorText(error));
  }
  ForgetTemporary();
  return true;
}

void SafeFile::ForgetTemporary() {
  slots::Release(slot_);
  slot_ = -1;
  temporary_path_.clear();
}

void SafeFile::Abandon() {
  if (handle_ != nullptr) ::CloseHandle(handle_);
  handle_ = nullptr;
  open_ = false;
  buffer_.clear();
  if (!temporary_path_.empty()) DeleteFileA(temporary_path_.c_str());
  ForgetTemporary();
}

}  // namespace varlo::output
