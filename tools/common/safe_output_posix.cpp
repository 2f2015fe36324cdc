// The safe output on POSIX: O_CREAT|O_EXCL|O_NOFOLLOW temporaries, renameat2 with
// RENAME_NOREPLACE (or link and unlink where the file system lacks it), and a signal
// handler that removes the temporaries in flight before the signal takes its course.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cleaned_signals.hpp"
#include "safe_output.hpp"
#include "safe_output_slots.hpp"

namespace varlo::output {
namespace {

// A path longer than a slot holds is one that open refuses (ENAMETOOLONG), so every
// temporary that exists has its slot.
static_assert(slots::kPathBytes >= PATH_MAX);

// Async-signal-safe: unlink and sigaction only, over paths kept since before the signal.
extern "C" void RemoveTemporariesAndRaise(int signal_number) {
  slots::Slot* all = slots::All();
  for (int i = 0; i < slots::kCount; ++i) {
    if (all[i].state.load() == slots::kActive) unlink(all[i].path);
  }
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal_number, &fallback, nullptr);
  // Pending until the handler returns, then the default action ends the process with
  // the signal's own status (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP, 134 for
  // SIGABRT).
  raise(signal_number);
}

}  // namespace

void system::InstallInterruptCleanup() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    for (const int signal_number : kCleanedSignals) {
      struct sigaction current {};
      // A signal the caller chose to ignore (nohup, a background job) stays ignored.
      if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
        continue;
      struct sigaction handler {};
      handler.sa_handler = RemoveTemporariesAndRaise;
      sigemptyset(&handler.sa_mask);
      for (const int other : kCleanedSignals) sigaddset(&handler.sa_mask, other);
      sigaction(signal_number, &handler, nullptr);
    }
  });
}

bool system::NameTaken(const std::string& path) {
  struct stat existing {};
  return lstat(path.c_str(), &existing) == 0;
}

namespace {

std::string ErrorText(int error) {
  return std::strerror(error);
}

bool SyncDirectory(const std::string& directory) {
  const int descriptor =
      open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  const bool synced = fsync(descriptor) == 0;
  close(descriptor);
  return synced;
}

}  // namespace

SafeFile::Creation SafeFile::CreateExclusive(const std::string& path, std::string& error) {
  const int descriptor =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
  if (descriptor >= 0) {
    descriptor_ = descriptor;
    return Creation::kCreated;
  }
  if (errno == EEXIST) return Creation::kNameTaken;
  error = ErrorText(errno);
  return Creation::kFailed;
}

bool SafeFile::WriteOut(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = write(descriptor_, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Fail(written < 0 ? ErrorText(errno) : "the file took no more bytes");
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool SafeFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size) {
  if (!Flush()) return false;
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = pwrite(descriptor_, bytes, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return Fail(written < 0 ? ErrorText(errno) : "the file took no more bytes");
    bytes += written;
    size -= static_cast<std::size_t>(written);
    offset += static_cast<std::uint64_t>(written);
  }
  return true;
}

bool SafeFile::HandOverName() {
  if (!open_ || !Flush()) return false;
  ::close(descriptor_);
  descriptor_ = -1;
  if (unlink(temporary_path_.c_str()) != 0)
    return Fail("cannot hand over its name: " + ErrorText(errno));
  handed_over_ = true;
  return true;
}

bool SafeFile::CloseHandle() {
  if (handed_over_) {
    // The file is the library's, already closed; with --sync it reaches the disk first.
    open_ = false;
    handed_over_ = false;
    if (!options_.sync) return true;
    const int descriptor = ::open(temporary_path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    const bool synced = descriptor >= 0 && fsync(descriptor) == 0;
    const int sync_error = errno;
    if (descriptor >= 0) ::close(descriptor);
    return synced || Fail("cannot sync: " + ErrorText(sync_error));
  }
  const bool synced = !options_.sync || fsync(descriptor_) == 0;
  const int sync_error = errno;
  const bool closed = ::close(descriptor_) == 0 || errno == EINTR;
  const int close_error = errno;
  descriptor_ = -1;
  open_ = false;
  if (!synced) return Fail("cannot sync: " + ErrorText(sync_error));
  if (!closed) return Fail(ErrorText(close_error));
  return true;
}

bool SafeFile::MoveToFinal() {
  const char* from = temporary_path_.c_str();
  const char* to = final_path_.c_str();
  if (options_.force) {
    if (rename(from, to) != 0) return Fail("cannot move it into place: " + ErrorText(errno));
  } else if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return Refuse();
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
      return Fail("cannot move it into place: " + ErrorText(errno));
    // A file system without the flag: a hard link never replaces an existing name either.
    if (link(from, to) != 0) {
      if (errno == EEXIST) return Refuse();
      return Fail("cannot move it into place: " + ErrorText(errno));
    }
    unlink(from);
  }
  ForgetTemporary();
  if (options_.sync && !SyncDirectory(slots::DirectoryPart(final_path_)))
    return Fail("stored, but its directory cannot be synced: " + ErrorText(errno));
  return true;
}

void SafeFile::ForgetTemporary() {
  slots::Release(slot_);
  slot_ = -1;
  temporary_path_.clear();
}

void SafeFile::Abandon() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
  open_ = false;
  handed_over_ = false;
  buffer_.clear();
  if (!temporary_path_.empty()) unlink(temporary_path_.c_str());
  ForgetTemporary();
}

}  // namespace varlo::output
