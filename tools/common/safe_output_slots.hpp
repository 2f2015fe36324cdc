// The temporaries in flight, kept where an interruption can reach them without allocating:
// fixed slots of fixed-size paths, each marked active only once its file exists. The
// POSIX signal handler and the Windows console handler walk them and remove what they find.
// A slot holds any path the system opens (PATH_MAX on Linux, more than MAX_PATH on
// Windows), so no temporary escapes the handler for the length of its name.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace varlo::output::slots {

// Enough for one temporary per worker of the largest job count, and a few more.
inline constexpr int kCount = 272;
// With its terminating NUL. The slots take 1.1 MB of zeroed memory, of which a run touches
// only the pages of the slots it uses.
inline constexpr std::size_t kPathBytes = 4096;

enum State : int { kFree = 0, kReserved = 1, kActive = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[kPathBytes];
};

Slot* All();

// A slot holding the path, reserved; -1 when all are taken (the temporary then works as any
// other, but an interruption cannot remove it) or the path is longer than the system opens.
int Reserve(const std::string& path);
void Activate(int slot);
void Release(int slot);

// A number for a temporary's name that differs between processes and calls.
std::uint32_t UniqueNumber();

// "dir/" (with its separator) and "name" of a path; "" for the directory of a bare name.
std::string DirectoryPart(const std::string& path);
std::string NamePart(const std::string& path);

}  // namespace varlo::output::slots

// What each system's file supplies to the shared logic.
namespace varlo::output::system {

// Installs, once per process, the handler that removes the active slots' files when the
// process is interrupted.
void InstallInterruptCleanup();
// Whether anything stands under the name, a link whose target is missing included.
bool NameTaken(const std::string& path);

}  // namespace varlo::output::system
