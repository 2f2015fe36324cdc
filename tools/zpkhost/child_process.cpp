#include "child_process.hpp"

#include <windows.h>

#include <vector>

namespace zpkhost {

std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

namespace {

// How often the child's output is looked at while it runs.
constexpr DWORD kPollMs = 100;

// The size of the child's output so far; -1 when it cannot be taken.
LONGLONG OutputSize(HANDLE file) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

// Waits for the process to end while its output keeps growing. False when the output has
// not grown for idle_limit_ms.
bool WaitWhileProgressing(HANDLE process, HANDLE output, std::uint32_t idle_limit_ms) {
  LONGLONG seen = OutputSize(output);
  ULONGLONG last_progress = GetTickCount64();
  while (WaitForSingleObject(process, kPollMs) == WAIT_TIMEOUT) {
    const LONGLONG size = OutputSize(output);
    const ULONGLONG now = GetTickCount64();
    if (size != seen) {
      seen = size;
      last_progress = now;
    } else if (now - last_progress >= idle_limit_ms) {
      return false;
    }
  }
  return true;
}

}  // namespace

ChildResult RunChild(const std::string& command_line, std::uint32_t idle_limit_ms) {
  ChildResult result;
  char temp_dir[MAX_PATH];
  char temp_file[MAX_PATH];
  if (GetTempPathA(sizeof temp_dir, temp_dir) == 0 ||
      GetTempFileNameA(temp_dir, "zpk", 0, temp_file) == 0) {
    result.error = "cannot make a temporary file";
    return result;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Read attributes too: the size of what the child wrote is its progress.
  HANDLE output = CreateFileA(temp_file, GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    result.error = "cannot open a temporary file";
    return result;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  std::vector<char> line(command_line.begin(), command_line.end());
  line.push_back('\0');
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    result.error = "cannot start the check (Windows error " + std::to_string(GetLastError()) + ")";
    CloseHandle(output);
    DeleteFileA(temp_file);
    return result;
  }
  result.started = true;
  if (!WaitWhileProgressing(process.hProcess, output, idle_limit_ms)) {
    result.timed_out = true;
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
  }
  CloseHandle(output);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.exit_code = code;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  HANDLE input = CreateFileA(temp_file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (input != INVALID_HANDLE_VALUE) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0)
      result.output.append(buffer, got);
    CloseHandle(input);
  }
  DeleteFileA(temp_file);
  return result;
}

}  // namespace zpkhost
