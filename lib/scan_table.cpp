/*
 * Packs scan results into one small record per file and unpacks them again, with 0, -1 and NaN
 * standing for values that are absent. Index i means the same file in the paths, the facts and the
 * map of reasons, while each distinct list of channel identifiers is stored once and referred to
 * by number. Rows come either from Append, or from filling paths(), then MakeRoom, then Set for
 * each index; Set leaves the path alone.
 */
#include "lib/scan_table.hpp"

#include <algorithm>
#include <cmath>

#include "convert/age_file.hpp"
#include "lib/campaign.hpp"

namespace varlo::lib {

std::optional<Nanos> FileFacts::period() const {
  return interval > 0 ? std::optional<Nanos>(interval) : std::nullopt;
}

std::optional<std::int64_t> FileFacts::frame_count() const {
  return frames >= 0 ? std::optional<std::int64_t>(frames) : std::nullopt;
}

std::optional<Instant> FileFacts::end() const {
  if (frames < 0 || interval <= 0) return std::nullopt;
  return FrameTime(start, frames, interval);
}

std::optional<LongNanos> FileFacts::duration() const {
  const std::optional<Instant> until = end();
  if (!until) return std::nullopt;
  return Between(start, *until);
}

int FileFacts::decimals() const {
  return interval > 0 ? ListingDecimals(interval) : 3;
}

FileFacts FactsOf(const ScanEntry& entry) {
  FileFacts facts;
  facts.start = entry.start;
  facts.interval = entry.interval.value_or(0);
  if (entry.sample_rate) facts.sample_rate = *entry.sample_rate;
  facts.frames = entry.frames.value_or(-1);
  facts.trailing_bytes = static_cast<std::uint32_t>(entry.trailing_bytes);
  facts.identifier = entry.identifier;
  facts.channels = static_cast<std::int16_t>(entry.channels);
  facts.accepted = entry.accepted;
  facts.header_read = entry.header_read;
  return facts;
}

std::string_view ScanTable::reason(std::size_t i) const {
  const auto found = reasons_.find(i);
  return found == reasons_.end() ? std::string_view() : std::string_view(found->second);
}

// The reference points into layouts_, so a later Set or Append that adds a layout can invalidate
// it.
const std::vector<std::uint16_t>& ScanTable::channel_identifiers(std::size_t i) const {
  return layouts_[facts_[i].layout];
}

ScanEntry ScanTable::entry(std::size_t i) const {
  const FileFacts& f = facts_[i];
  ScanEntry e;
  e.path = paths_[i];
  e.accepted = f.accepted;
  // An accepted file's reason isn't stored; the standard message stands in for it here.
  e.reason = f.accepted ? OutcomeMessage(FileOutcome::kOpened) : std::string(reason(i));
  e.header_read = f.header_read;
  e.identifier = f.identifier;
  e.start = f.start;
  e.interval = f.period();
  if (!std::isnan(f.sample_rate)) e.sample_rate = f.sample_rate;
  e.channels = f.channels;
  e.channel_identifiers = layouts_[f.layout];
  e.frames = f.frame_count();
  e.trailing_bytes = f.trailing_bytes;
  return e;
}

void ScanTable::Append(const ScanEntry& entry) {
  paths_.Add(entry.path);
  facts_.emplace_back();
  Set(facts_.size() - 1, entry);
}

void ScanTable::MakeRoom() {
  // Until Set reaches them, new rows have accepted false and so count in refused().
  facts_.resize(paths_.size());
}

void ScanTable::Set(std::size_t i, const ScanEntry& entry) {
  FileFacts& facts = facts_[i];
  facts = FactsOf(entry);
  // Offers the next free number, used only if the list is new: the first non-empty list gets 1,
  // and a repeat finds 1 again. Number 0 is seeded with the empty list, so a row not yet set has a
  // valid layout.
  const auto [at, added] = layout_numbers_.try_emplace(entry.channel_identifiers,
                                                       static_cast<std::uint32_t>(layouts_.size()));
  if (added) layouts_.push_back(entry.channel_identifiers);
  facts.layout = at->second;
  if (!entry.accepted) {
    reasons_[i] = entry.reason;
  } else {
    // Drops the reason left by an earlier Set of the same row.
    reasons_.erase(i);
  }
}

std::size_t ScanTable::refused() const {
  return static_cast<std::size_t>(
      std::count_if(facts_.begin(), facts_.end(), [](const FileFacts& f) { return !f.accepted; }));
}

std::size_t ScanTable::with_trailing_bytes() const {
  return static_cast<std::size_t>(
      std::count_if(facts_.begin(), facts_.end(),
                    [](const FileFacts& f) { return f.accepted && f.cut_inside_a_frame(); }));
}

}  // namespace varlo::lib
