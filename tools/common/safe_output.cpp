// The parts of the safe output that are the same on every system: the temporaries' names,
// their slots, the buffer, and standard output's final check.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "safe_output.hpp"
#include "safe_output_slots.hpp"
#include "switch_names.hpp"

namespace varlo::output {
namespace {

constexpr char kTemporarySuffix[] = ".part";
constexpr std::size_t kUniqueDigits = 8;
// Random names tried for a temporary before giving up.
constexpr int kNameAttempts = 64;
// Large enough that a 16-channel block of 2000 frames goes out in one write.
constexpr std::size_t kBufferSize = 1 << 20;

slots::Slot g_slots[slots::kCount];

}  // namespace

namespace slots {

Slot* All() {
  return g_slots;
}

int Reserve(const std::string& path) {
  if (path.size() >= kPathBytes) return -1;
  for (int i = 0; i < kCount; ++i) {
    int expected = kFree;
    if (g_slots[i].state.compare_exchange_strong(expected, kReserved)) {
      std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
      return i;
    }
  }
  return -1;
}

void Activate(int slot) {
  if (slot >= 0) g_slots[slot].state.store(kActive);
}

void Release(int slot) {
  if (slot >= 0) g_slots[slot].state.store(kFree);
}

std::uint32_t UniqueNumber() {
  // Seeded once from the system's entropy and the clock, so that two runs started at once
  // pick different names; a clash only costs another try.
  static std::mt19937 generator = [] {
    std::random_device device;
    const auto now =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::seed_seq seed{device(), device(), static_cast<std::uint32_t>(now),
                       static_cast<std::uint32_t>(now >> 32)};
    return std::mt19937(seed);
  }();
  static std::mutex busy;
  std::lock_guard lock(busy);
  return static_cast<std::uint32_t>(generator());
}

std::string DirectoryPart(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string NamePart(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

}  // namespace slots

std::string TemporaryName(const std::string& final_name, std::uint32_t unique) {
  char digits[kUniqueDigits + 1];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(unique));
  return "." + final_name + "." + digits + kTemporarySuffix;
}

SafeFile::~SafeFile() {
  Abandon();
}

bool SafeFile::Create(const std::string& final_path, const Options& options) {
  Abandon();
  final_path_ = final_path;
  options_ = options;
  error_.clear();
  refused_existing_ = false;
  buffer_.clear();
  if (!options.force && system::NameTaken(final_path)) return Refuse();
  system::InstallInterruptCleanup();
  const std::string directory = slots::DirectoryPart(final_path);
  const std::string name = slots::NamePart(final_path);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string path = directory + TemporaryName(name, slots::UniqueNumber());
    // Marked before the file exists, so that no moment passes in which an interruption
    // would leave it; at worst a stranger's file of this random name loses its link.
    const int slot = slots::Reserve(path);
    slots::Activate(slot);
    std::string error;
    switch (CreateExclusive(path, error)) {
      case Creation::kCreated:
        temporary_path_ = path;
        slot_ = slot;
        open_ = true;
        return true;
      case Creation::kNameTaken:
        slots::Release(slot);
        break;
      case Creation::kFailed:
        slots::Release(slot);
        return Fail("cannot create its temporary file: " + error);
    }
  }
  return Fail("cannot find a free name for its temporary file");
}

bool SafeFile::Fail(const std::string& what) {
  error_ = what;
  return false;
}

bool SafeFile::Refuse() {
  refused_existing_ = true;
  return Fail("it exists already (" + std::string(text::Switches().force) + " replaces it)");
}

bool SafeFile::Write(const void* data, std::size_t size) {
  if (!open_) return false;
  if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
  if (buffer_.size() + size > kBufferSize && !Flush()) return false;
  if (size >= kBufferSize) return WriteOut(data, size);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  buffer_.insert(buffer_.end(), bytes, bytes + size);
  return true;
}

bool SafeFile::Flush() {
  if (!open_) return false;
  if (buffer_.empty()) return true;
  const bool written = WriteOut(buffer_.data(), buffer_.size());
  buffer_.clear();
  return written;
}

bool SafeFile::Commit() {
  if (!open_) return false;
  const bool done = Flush() && CloseHandle() && MoveToFinal();
  if (!done) Abandon();
  return done;
}

std::string FinishStandardOutput() {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && std::ferror(stdout) == 0) return {};
  const int error = errno;
  return std::string("cannot write the standard output") +
         (!flushed && error != 0 ? std::string(": ") + std::strerror(error) : std::string());
}

}  // namespace varlo::output
