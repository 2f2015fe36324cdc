// A campaign's scanned files packed for a million of them: each file's path among the
// others' (see PathList) and the facts of its header and size in a few dozen bytes, with
// what only some files have (the reason of a refused one, the channel identifiers, shared by
// every file of the same layout) kept aside. Everything scan reports and the coverage needs
// is here, and nothing else.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/inputs.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {

struct ScanEntry;

// What the header and the size of one file say; the unpacked form is ScanEntry.
struct FileFacts {
  Instant start;
  Nanos interval = 0;  // 0: an interval code outside the table
  double sample_rate = std::numeric_limits<double>::quiet_NaN();  // NaN: unknown
  std::int64_t frames = -1;          // -1: the size or the channel count forbids a count
  std::uint32_t layout = 0;          // the channel identifiers, as the table numbers them
  std::uint32_t trailing_bytes = 0;  // fewer than a frame's
  std::uint16_t identifier = 0;
  std::int16_t channels = 0;
  bool accepted = false;
  bool header_read = false;  // the fields above are meaningful only then

  std::optional<Nanos> period() const;
  std::optional<std::int64_t> frame_count() const;
  // start + frames × interval, when both are known.
  std::optional<Instant> end() const;
  std::optional<LongNanos> duration() const;
  // Decimals of a second its times need (see ListingDecimals); 3 when the rate is unknown.
  int decimals() const;
  // Accepted and with a known end: the files that take part in the coverage.
  bool covers_time() const { return accepted && end().has_value(); }
  // Bytes after the last whole frame of a file whose frames are known.
  bool cut_inside_a_frame() const { return frame_count() && trailing_bytes > 0; }
};

FileFacts FactsOf(const ScanEntry& entry);

class ScanTable {
 public:
  std::size_t size() const { return facts_.size(); }
  std::string_view path(std::size_t i) const { return paths_[i]; }
  const FileFacts& facts(std::size_t i) const { return facts_[i]; }
  // The reason a file is refused; empty for an accepted one.
  std::string_view reason(std::size_t i) const;
  const std::vector<std::uint16_t>& channel_identifiers(std::size_t i) const;
  // The file unpacked.
  ScanEntry entry(std::size_t i) const;

  void Append(const ScanEntry& entry);
  // For a scan that names the files before it reads them: the paths, then a file each with
  // nothing read (MakeRoom), then each file's facts, in any order. Set is not thread-safe.
  PathList& paths() { return paths_; }
  void MakeRoom();
  void Set(std::size_t i, const ScanEntry& entry);

  std::size_t refused() const;
  // Accepted files cut inside a frame.
  std::size_t with_trailing_bytes() const;

 private:
  PathList paths_;
  std::vector<FileFacts> facts_;
  std::unordered_map<std::size_t, std::string> reasons_;
  std::vector<std::vector<std::uint16_t>> layouts_{{}};  // the first: no channels
  std::map<std::vector<std::uint16_t>, std::uint32_t> layout_numbers_{{{}, 0}};
};

}  // namespace varlo::lib
