/*
 * Turns paths into scanned entries, and entries into the time each identifier's files cover.
 * ScanInputTable expands the arguments into one path list, sets the refused entries first and
 * scans the rest on several threads; ScanInputs unpacks its result. ComputeCoverage takes such a
 * table, groups the files that cover time by identifier, sorts each group by start and walks it
 * once to find gaps, overlaps and changes. Its results name files by their index in the table, so
 * they hold only as long as that order is kept.
 */
#include "lib/campaign.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "convert/age_file.hpp"
#include "lib/inputs.hpp"
#include "lib/selection.hpp"
#include "lib/work_pool.hpp"

namespace varlo::lib {

// Duration, end and decimals are not stored in the entry: each call works them out again from its
// fields.
std::optional<LongNanos> ScanEntry::duration() const {
  return FactsOf(*this).duration();
}

std::optional<Instant> ScanEntry::end() const {
  return FactsOf(*this).end();
}

int ScanEntry::decimals() const {
  return FactsOf(*this).decimals();
}

int Coverage::gaps() const {
  return static_cast<int>(std::count_if(junctions.begin(), junctions.end(), [](const Junction& j) {
    return j.kind == Junction::Kind::kGap;
  }));
}

// Kind has two values, so what is not a gap is an overlap; a third kind would be counted here as
// well.
int Coverage::overlaps() const {
  return static_cast<int>(junctions.size()) - gaps();
}

ScanEntry ScanFile(const std::string& path) {
  return ScanFile(path, path);
}

ScanEntry ScanFile(const std::string& path, const std::string& open_path) {
  return ScanOpened(path, AgeFile::Open(open_path));
}

ScanEntry ScanOpened(const std::string& path, const AgeFile& file) {
  ScanEntry entry;
  entry.path = path;
  entry.accepted = file.ok();
  entry.reason = file.reason();
  // A refused file may still have a readable header, so this tests header_read and not ok().
  // Without a header the entry keeps its path, its reason and the defaults.
  if (!file.header_read()) return entry;
  entry.header_read = true;
  entry.identifier = file.identifier();
  entry.start = Instant{file.start_seconds(), 0};
  // With no known interval the entry has no end, so covers_time() is false and the coverage passes
  // it by, even when it was accepted.
  entry.interval = FramePeriod(file.interval_code());
  entry.sample_rate = file.sample_rate();
  entry.channels = file.channel_count();
  for (const convert::ChannelInfo& channel : file.channels())
    entry.channel_identifiers.push_back(channel.identifier);
  entry.frames = file.frames();
  entry.trailing_bytes = file.trailing_bytes();
  return entry;
}

std::optional<Nanos> ParseTolerance(std::string_view text, std::string& error) {
  // Not a reader of floating point: it would take "nan", "inf" and "0x10" too, and none of
  // them is a length.
  const std::optional<Nanos> nanos = ParseDecimalSeconds(text);
  // Compared in whole nanoseconds: the limit is 10^9 seconds, so 10^18 nanoseconds, which a signed
  // 64-bit number still holds.
  if (!nanos || *nanos > kMaxToleranceSeconds * kNanosPerSecond) {
    error = "'" + std::string(text) + "' is not a number of seconds from 0 to " +
            std::to_string(kMaxToleranceSeconds) + " (digits and a point, as 0.5 or 2)";
    return std::nullopt;
  }
  return nanos;
}

unsigned DefaultScanThreads() {
  // hardware_concurrency() may answer 0 when the count is unknown; the lower bound turns that into
  // one thread.
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

std::vector<ScanEntry> ScanFiles(const std::vector<std::string>& paths, unsigned threads,
                                 Dash dash) {
  // Full size before the threads start: each call writes its own element, so the order of `paths`
  // is kept and no lock is needed.
  std::vector<ScanEntry> entries(paths.size());
  ParallelFor(paths.size(), threads, [&](std::size_t i) {
    // Without Dash::kStandardInput, "-" is an ordinary file name and is opened as one.
    const bool standard_input = dash == Dash::kStandardInput && paths[i] == kStandardInputName;
    entries[i] = ScanFile(paths[i], standard_input ? ReaderPath(paths[i]) : paths[i]);
  });
  return entries;
}

ScanTable ScanInputTable(const std::vector<std::string>& arguments, bool recursive,
                         std::vector<std::string>& errors, Dash dash,
                         std::string_view recursive_option, const KeepOut& keep_out) {
  ScanTable table;
  PathList& paths = table.paths();
  // The places stay right while later arguments are expanded, because those only add paths behind
  // them and sort from their own first one.
  std::vector<std::pair<std::size_t, std::string>> not_files;  // by place in the table
  for (const std::string& argument : arguments) {
    const std::size_t first = paths.size();
    std::vector<NotAFile> found;
    ExpandInto(argument, recursive, dash, recursive_option, paths, found, errors);
    if (found.empty()) continue;
    // In its place among the directory's files, by path.
    for (const NotAFile& not_file : found) paths.Add(not_file.path);
    // Sorts this argument's part alone, so the arguments keep the order they were given in.
    paths.SortFrom(first);
    // One walk through both lists, which relies on `found` being in the order of the sorted paths.
    // With paths a, b, c and b found to be no file, a is passed over, b's place takes the reason,
    // and the loop ends before c.
    auto next = found.begin();
    for (std::size_t i = first; i < paths.size() && next != found.end(); ++i) {
      if (paths[i] == next->path) not_files.emplace_back(i, std::move((next++)->reason));
    }
  }
  table.MakeRoom();
  // Written only before the threads start and merely read by them: neighbouring elements of a
  // vector<bool> can share a byte, so writing them from several threads would need a lock.
  std::vector<bool> read(paths.size(), true);
  for (auto& [i, reason] : not_files) {
    ScanEntry entry;
    entry.path = paths[i];
    entry.reason = std::move(reason);
    table.Set(i, entry);
    read[i] = false;
  }
  std::mutex setting;
  ParallelFor(paths.size(), DefaultScanThreads(), [&](std::size_t i) {
    if (!read[i]) return;
    const std::string path(paths[i]);
    ScanEntry entry;
    // Runs on the scanning threads and outside the lock, so `keep_out` must stand being called by
    // several at once. An empty one is tested for first, since calling an empty std::function
    // throws.
    if (std::string reason = keep_out ? keep_out(path) : std::string(); !reason.empty()) {
      entry.path = path;
      entry.reason = std::move(reason);
    } else {
      const bool standard_input = dash == Dash::kStandardInput && path == kStandardInputName;
      entry = ScanFile(path, standard_input ? ReaderPath(path) : path);
    }
    // Held just for storing the entry; the slow part, reading the file, goes on in parallel.
    const std::lock_guard lock(setting);
    table.Set(i, entry);
  });
  return table;
}

std::vector<ScanEntry> ScanInputs(const std::vector<std::string>& arguments, bool recursive,
                                  std::vector<std::string>& errors, Dash dash,
                                  const KeepOut& keep_out) {
  const ScanTable table =
      ScanInputTable(arguments, recursive, errors, dash, kRecursiveOption, keep_out);
  std::vector<ScanEntry> entries;
  entries.reserve(table.size());
  // Entry i is row i of the table, so indices mean the same in both.
  for (std::size_t i = 0; i < table.size(); ++i) entries.push_back(table.entry(i));
  return entries;
}

namespace {

// The changes from one file of an identifier to the next by start; identifiers only where
// the count stays, since a new count changes them anyway.
void AddChanges(const ScanTable& table, std::size_t before, std::size_t after,
                std::vector<LayoutChange>& changes) {
  const FileFacts &x = table.facts(before), &y = table.facts(after);
  if (x.interval != y.interval) changes.push_back({LayoutChange::Kind::kRate, before, after});
  if (x.channels != y.channels) {
    changes.push_back({LayoutChange::Kind::kChannelCount, before, after});
  } else if (x.layout != y.layout) {
    changes.push_back({LayoutChange::Kind::kChannelIdentifiers, before, after});
  }
}

}  // namespace

// Works in two passes: the first groups the files in the inputs' order and notes backward starts,
// which sorting would hide; the second sorts each group and compares every file with the time
// covered before it.
std::vector<Coverage> ComputeCoverage(const ScanTable& table, const CoverageOptions& options) {
  std::map<std::uint16_t, Coverage> by_identifier;
  std::map<std::uint16_t, std::size_t> listed_last;  // the identifier's latest file so far
  for (std::size_t i = 0; i < table.size(); ++i) {
    const FileFacts& facts = table.facts(i);
    if (!facts.covers_time()) continue;
    Coverage& coverage = by_identifier[facts.identifier];
    coverage.identifier = facts.identifier;
    // Stores i only for the identifier's first file. For a later one `last` still holds the file
    // listed before it, which is compared below and then replaced.
    const auto [last, first_of_its_own] = listed_last.try_emplace(facts.identifier, i);
    if (!first_of_its_own) {
      // Compared with the file listed just before, not with the latest start so far: starts of 10,
      // 30, 20 and 25 give one backward start, from 30 to 20.
      if (facts.start < table.facts(last->second).start)
        coverage.backward_starts.push_back({last->second, i});
      last->second = i;
    }
    coverage.files.push_back(i);
  }
  std::vector<Coverage> all;
  // No group is empty, since one is made only when a file is about to be added to it; front()
  // below relies on that.
  for (auto& [identifier, coverage] : by_identifier) {
    std::vector<std::size_t>& files = coverage.files;
    // The ends are read without a test, as covers_time() has chosen the files. At equal starts the
    // shorter file comes first, and files with the same start and end keep the inputs' order.
    std::stable_sort(files.begin(), files.end(), [&](std::size_t a, std::size_t b) {
      const FileFacts &x = table.facts(a), &y = table.facts(b);
      return x.start != y.start ? x.start < y.start : *x.end() < *y.end();
    });
    // Time is covered up to the latest end so far, not just the previous file's end: a
    // short file inside a long one leaves no gap after it.
    std::size_t covering = files.front();
    const FileFacts& first = table.facts(covering);
    coverage.first_start = first.start;
    coverage.last_end = *first.end();
    coverage.recorded = *first.duration();
    coverage.decimals = first.decimals();
    if (first.cut_inside_a_frame()) coverage.cut.push_back(covering);
    for (std::size_t k = 1; k < files.size(); ++k) {
      const FileFacts& next = table.facts(files[k]);
      const FileFacts& before = table.facts(covering);
      const Instant next_end = *next.end();
      const Nanos tolerance = options.tolerance.value_or(std::max(before.interval, next.interval));
      // Positive when time is missing, negative when the files overlap. With time covered to 100 s
      // and a tolerance of 0.5 s, a start at 100.3 gives no junction and one at 102 a gap of 2 s.
      // A start at 97 gives an overlap from 97 to 100, or to 98 if the file ends there.
      const LongNanos step = Between(coverage.last_end, next.start);
      if (step > tolerance) {
        coverage.junctions.push_back(
            {Junction::Kind::kGap, covering, files[k], coverage.last_end, next.start});
        coverage.gap_total += step;
      } else if (-step > tolerance) {
        coverage.junctions.push_back({Junction::Kind::kOverlap, covering, files[k], next.start,
                                      std::min(coverage.last_end, next_end)});
      }
      // Compares neighbours by start, not the covering file: rates of A, B, A give two changes,
      // one into B and one out of it.
      AddChanges(table, files[k - 1], files[k], coverage.changes);
      if (next.cut_inside_a_frame()) coverage.cut.push_back(files[k]);
      coverage.recorded += *next.duration();
      coverage.decimals = std::max(coverage.decimals, next.decimals());
      // A file that ends no later leaves `covering` as it is. After files over 0 to 100 s and 10
      // to 20 s, one starting at 105 makes a gap between the first and the third.
      if (next_end > coverage.last_end) {
        coverage.last_end = next_end;
        covering = files[k];
      }
    }
    all.push_back(std::move(coverage));
  }
  return all;
}

std::vector<Coverage> ComputeCoverage(const std::vector<ScanEntry>& entries,
                                      const CoverageOptions& options) {
  ScanTable table;
  // Appended in order, so the indices in the result are also those of `entries`.
  for (const ScanEntry& entry : entries) table.Append(entry);
  return ComputeCoverage(table, options);
}

}  // namespace varlo::lib
