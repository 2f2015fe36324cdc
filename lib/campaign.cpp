#include "lib/campaign.hpp"

#include <algorithm>
#include <map>
#include <thread>

#include "convert/age_file.hpp"
#include "lib/inputs.hpp"
#include "lib/selection.hpp"
#include "lib/work_pool.hpp"

namespace varlo::lib {

std::optional<LongNanos> ScanEntry::duration() const {
  const std::optional<Instant> until = end();
  if (!until) return std::nullopt;
  return Between(start, *until);
}

std::optional<Instant> ScanEntry::end() const {
  if (!frames || !interval) return std::nullopt;
  return FrameTime(start, *frames, *interval);
}

int ScanEntry::decimals() const {
  return interval ? ListingDecimals(*interval) : 3;
}

int Coverage::gaps() const {
  return static_cast<int>(std::count_if(junctions.begin(), junctions.end(), [](const Junction& j) {
    return j.kind == Junction::Kind::kGap;
  }));
}

int Coverage::overlaps() const {
  return static_cast<int>(junctions.size()) - gaps();
}

ScanEntry ScanFile(const std::string& path) {
  return ScanFile(path, path);
}

ScanEntry ScanFile(const std::string& path, const std::string& open_path) {
  ScanEntry entry;
  entry.path = path;
  const AgeFile file = AgeFile::Open(open_path);
  entry.accepted = file.ok();
  entry.reason = file.reason();
  if (!file.header_read()) return entry;
  entry.header_read = true;
  entry.identifier = file.identifier();
  entry.start = Instant{file.start_seconds(), 0};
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
  if (!nanos || *nanos > kMaxToleranceSeconds * kNanosPerSecond) {
    error = "'" + std::string(text) + "' is not a number of seconds from 0 to " +
            std::to_string(kMaxToleranceSeconds) + " (digits and a point, as 0.5 or 2)";
    return std::nullopt;
  }
  return nanos;
}

unsigned DefaultScanThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

std::vector<ScanEntry> ScanFiles(const std::vector<std::string>& paths, unsigned threads,
                                 Dash dash) {
  std::vector<ScanEntry> entries(paths.size());
  ParallelFor(paths.size(), threads, [&](std::size_t i) {
    const bool standard_input = dash == Dash::kStandardInput && paths[i] == kStandardInputName;
    entries[i] = ScanFile(paths[i], standard_input ? ReaderPath(paths[i]) : paths[i]);
  });
  return entries;
}

std::vector<ScanEntry> ScanInputs(const std::vector<std::string>& arguments, bool recursive,
                                  std::vector<std::string>& errors, Dash dash,
                                  const KeepOut& keep_out) {
  std::vector<ScanEntry> entries;  // the readable ones are filled in once all are scanned
  std::vector<std::string> readable;
  std::vector<std::size_t> readable_at;
  for (const std::string& argument : arguments) {
    const InputList list = ExpandInputs({argument}, recursive, dash);
    errors.insert(errors.end(), list.errors.begin(), list.errors.end());
    auto refused = [&](const NotAFile& not_file) {
      ScanEntry entry;
      entry.path = not_file.path;
      entry.reason = not_file.reason;
      return entry;
    };
    auto next = list.not_files.begin();
    for (const std::string& path : list.files) {
      for (; next != list.not_files.end() && next->path < path; ++next)
        entries.push_back(refused(*next));
      if (std::string reason = keep_out ? keep_out(path) : std::string(); !reason.empty()) {
        entries.push_back(refused({path, std::move(reason)}));
        continue;
      }
      readable_at.push_back(entries.size());
      readable.push_back(path);
      entries.emplace_back();
    }
    for (; next != list.not_files.end(); ++next) entries.push_back(refused(*next));
  }
  std::vector<ScanEntry> scanned = ScanFiles(readable, DefaultScanThreads(), dash);
  for (std::size_t i = 0; i < scanned.size(); ++i) entries[readable_at[i]] = std::move(scanned[i]);
  return entries;
}

std::vector<Coverage> ComputeCoverage(const std::vector<ScanEntry>& entries,
                                      const CoverageOptions& options) {
  std::map<std::uint16_t, Coverage> by_identifier;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].covers_time()) continue;
    Coverage& coverage = by_identifier[entries[i].identifier];
    coverage.identifier = entries[i].identifier;
    coverage.files.push_back(i);
  }
  std::vector<Coverage> all;
  for (auto& [identifier, coverage] : by_identifier) {
    std::vector<std::size_t>& files = coverage.files;
    std::stable_sort(files.begin(), files.end(), [&](std::size_t a, std::size_t b) {
      const ScanEntry &x = entries[a], &y = entries[b];
      return x.start != y.start ? x.start < y.start : *x.end() < *y.end();
    });
    // Time is covered up to the latest end so far, not just the previous file's end: a
    // short file inside a long one leaves no gap after it.
    std::size_t covering = files.front();
    coverage.first_start = entries[covering].start;
    coverage.last_end = *entries[covering].end();
    coverage.recorded = *entries[covering].duration();
    coverage.decimals = entries[covering].decimals();
    for (std::size_t k = 1; k < files.size(); ++k) {
      const ScanEntry& next = entries[files[k]];
      const ScanEntry& before = entries[covering];
      const Instant next_end = *next.end();
      const Nanos tolerance =
          options.tolerance.value_or(std::max(*before.interval, *next.interval));
      const LongNanos step = Between(coverage.last_end, next.start);
      if (step > tolerance) {
        coverage.junctions.push_back(
            {Junction::Kind::kGap, covering, files[k], coverage.last_end, next.start});
        coverage.gap_total += step;
      } else if (-step > tolerance) {
        coverage.junctions.push_back({Junction::Kind::kOverlap, covering, files[k], next.start,
                                      std::min(coverage.last_end, next_end)});
      }
      coverage.recorded += *next.duration();
      coverage.decimals = std::max(coverage.decimals, next.decimals());
      if (next_end > coverage.last_end) {
        coverage.last_end = next_end;
        covering = files[k];
      }
    }
    all.push_back(std::move(coverage));
  }
  return all;
}

}  // namespace varlo::lib
