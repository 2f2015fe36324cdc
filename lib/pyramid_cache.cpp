/*
 * Answers a lookup from a slot whose stamp still matches, or builds the pyramid with the mutex
 * released, so that lookups of other files go on meanwhile. The slot's building flag keeps a
 * second thread from building the same file, and built_ wakes those waiting on it. held_ follows
 * the pyramids in the slots and changes under mutex_.
 */
#include "lib/pyramid_cache.hpp"

#include <sys/stat.h>

#include <utility>

namespace varlo::lib {

PyramidCache::Stamp PyramidCache::StampOf(const std::string& path) {
  struct stat status {};
  // The default stamp's size of -1 matches no file that could be examined.
  if (::stat(path.c_str(), &status) != 0) return {};
  return {static_cast<std::int64_t>(status.st_size),
          static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
              static_cast<std::int64_t>(status.st_mtim.tv_nsec),
          static_cast<std::uint64_t>(status.st_ino), static_cast<std::uint64_t>(status.st_dev)};
}

PyramidCache::Lookup PyramidCache::Get(const std::string& path, AgeFile& file) {
  Lookup lookup;
  if (!file.ok() || !file.frames()) {
    lookup.read.status = ReadStatus::kNotOpened;
    return lookup;
  }
  if (Pyramid::BytesFor(*file.frames(), file.channel_count()) > budget_) {
    lookup.beyond_budget = true;
    return lookup;
  }
  // Taken before the build, so a later change to the file's stamp makes the next lookup build
  // again.
  const Stamp stamp = StampOf(path);
  std::unique_lock lock(mutex_);
  for (;;) {
    Slot& slot = slots_[path];
    if (slot.pyramid && slot.stamp == stamp) {
      slot.last_use = ++clock_;
      lookup.pyramid = slot.pyramid;
      return lookup;
    }
    if (!slot.building) break;
    // A build that came up short leaves no pyramid, so a woken waiter looks again and may build it
    // itself.
    built_.wait(lock);
  }
  Slot& slot = slots_[path];  // a map's elements stay where they are
  if (slot.pyramid) {         // of a file that has changed since
    held_ -= slot.pyramid->bytes();
    slot.pyramid.reset();
  }
  slot.building = true;
  lock.unlock();

  auto pyramid = std::make_shared<Pyramid>();
  try {
    lookup.read = Pyramid::Build(file, *pyramid);
  } catch (...) {
    // Without this, waiters for the file would sleep for good.
    lock.lock();
    slot.building = false;
    built_.notify_all();
    throw;
  }
  lock.lock();
  slot.building = false;
  ++builds_;
  if (lookup.read.complete()) {
    slot.pyramid = pyramid;
    slot.stamp = stamp;
    slot.last_use = ++clock_;
    held_ += pyramid->bytes();
    Evict(path);
    lookup.pyramid = std::move(pyramid);
  }
  built_.notify_all();
  return lookup;
}

// Empties slots but leaves them in the map, since a Get that is building holds a reference to its
// own while unlocked.
void PyramidCache::Evict(const std::string& keep) {
  while (held_ > budget_) {
    Slot* oldest = nullptr;
    for (auto& [path, slot] : slots_) {
      if (path == keep || !slot.pyramid) continue;
      if (oldest == nullptr || slot.last_use < oldest->last_use) oldest = &slot;
    }
    if (oldest == nullptr) return;
    held_ -= oldest->pyramid->bytes();
    oldest->pyramid.reset();
  }
}

std::size_t PyramidCache::held_bytes() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::uint64_t PyramidCache::builds() const {
  std::lock_guard lock(mutex_);
  return builds_;
}

}  // namespace varlo::lib
