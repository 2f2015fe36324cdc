// The pyramids (pyramid.hpp) of the files a server shows, each built the first time a view
// of its file is asked for and kept in memory within a budget: when a new one would pass it,
// those used longest ago are let go first. A file is known by its canonical path, and its
// pyramid is built again when the file's size, time of change or inode differ from when it
// was built. Safe from every thread at once: a file asked for by several requests together
// is built once, the others waiting for it; a pyramid let go stays alive for whoever still
// uses it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "convert/age_file.hpp"
#include "lib/pyramid.hpp"

namespace varlo::lib {

class PyramidCache {
 public:
  explicit PyramidCache(std::size_t budget_bytes) : budget_(budget_bytes) {}

  struct Lookup {
    std::shared_ptr<const Pyramid> pyramid;  // null when there is none to answer from
    ReadResult read;                         // the build's, when it came up short
    bool beyond_budget = false;              // the file's pyramid alone would pass the budget
  };

  // The pyramid of the accepted file at `path` that `file` holds open: the one kept, or one
  // built from `file` now.
  Lookup Get(const std::string& path, AgeFile& file);

  std::size_t budget() const { return budget_; }
  std::size_t held_bytes() const;
  std::uint64_t builds() const;  // pyramids built so far, for the tests and the benchmarks

 private:
  // What tells one version of a file from the next.
  struct Stamp {
    std::int64_t size = -1;
    std::int64_t changed_ns = 0;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };
  struct Slot {
    Stamp stamp;
    std::shared_ptr<const Pyramid> pyramid;
    bool building = false;
    std::uint64_t last_use = 0;
  };
  static Stamp StampOf(const std::string& path);
  // Lets the pyramids used longest ago go until what is held fits the budget; `keep` stays.
  void Evict(const std::string& keep);  // with mutex_ held

  const std::size_t budget_;
  mutable std::mutex mutex_;
  std::condition_variable built_;
  std::map<std::string, Slot> slots_;
  std::size_t held_ = 0;
  std::uint64_t clock_ = 0;
  std::uint64_t builds_ = 0;
};

}  // namespace varlo::lib
