// A campaign's files as one inventory: each file's span in time, and for each recording
// identifier the time its files cover, with every gap and every overlap between them.
// Only headers and sizes are read, so tens of thousands of files take seconds.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/inputs.hpp"
#include "lib/scan_table.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {

// What the header and the size of one file say.
struct ScanEntry {
  std::string path;
  bool accepted = false;
  std::string reason;        // the reader's reason; "accepted" for an accepted file
  bool header_read = false;  // the fields below are meaningful only then
  std::uint16_t identifier = 0;
  Instant start;
  std::optional<Nanos> interval;  // nullopt for an interval code outside the table
  std::optional<double> sample_rate;
  int channels = 0;
  std::vector<std::uint16_t> channel_identifiers;  // in channel order
  std::optional<std::int64_t> frames;  // nullopt when the size or the channel count forbids
  std::int64_t trailing_bytes = 0;     // after the last whole frame, when frames are known

  // start + frames × interval, when both are known.
  std::optional<Instant> end() const;
  std::optional<LongNanos> duration() const;
  // Decimals of a second its times need (see ListingDecimals); 3 when the rate is unknown.
  int decimals() const;
  // Accepted and with a known end: the files that take part in the coverage.
  bool covers_time() const { return accepted && end().has_value(); }
};

// The entry of `path`, read through `open_path` (the standard input's device for "-").
ScanEntry ScanFile(const std::string& path, const std::string& open_path);
// The same for a file the reader holds already.
ScanEntry ScanOpened(const std::string& path, const AgeFile& file);

// Opening a file and reading its header is mostly waiting for the system; a few threads
// keep it busy without crowding the machine: as many as it has processors, up to eight.
unsigned DefaultScanThreads();

// Scans the files on a few threads at once; the entries come back in the order of `paths`.
// With Dash::kStandardInput, "-" is read from the standard input.
std::vector<ScanEntry> ScanFiles(const std::vector<std::string>& paths, unsigned threads,
                                 Dash dash = Dash::kPath);

// Why a file found among the arguments is not to be opened at all (empty: it is opened).
using KeepOut = std::function<std::string(const std::string& path)>;

// What scan takes in: the files of the arguments as every command expands them (see
// inputs.hpp), scanned, and among a directory's files the entries named like AGE files that
// are no regular file, refused with their reason, in path order. The directories' errors go to
// `errors`. With Dash::kStandardInput, "-" is the standard input. A file that `keep_out` gives
// a reason for is refused with it, unopened.
ScanTable ScanInputTable(const std::vector<std::string>& arguments, bool recursive,
                         std::vector<std::string>& errors, Dash dash = Dash::kPath,
                         std::string_view recursive_option = kRecursiveOption,
                         const KeepOut& keep_out = {});
// The same, unpacked.
std::vector<ScanEntry> ScanInputs(const std::vector<std::string>& arguments, bool recursive,
                                  std::vector<std::string>& errors, Dash dash = Dash::kPath,
                                  const KeepOut& keep_out = {});

// Where one file of an identifier does not carry on where the ones before it ended.
struct Junction {
  enum class Kind { kGap, kOverlap };
  Kind kind = Kind::kGap;
  std::size_t before = 0;  // the entry that covered time up to here (the latest end so far)
  std::size_t after = 0;   // the entry that starts here
  // A gap runs from the end of the time covered so far to the next start; an overlap from
  // the next start to where the two files stop overlapping.
  Instant from;
  Instant to;
  LongNanos length() const { return Between(from, to); }
};

// Where a file of an identifier records otherwise than the one before it (by start): its
// frames cannot carry on from the earlier file's.
struct LayoutChange {
  enum class Kind { kRate, kChannelCount, kChannelIdentifiers };
  Kind kind = Kind::kRate;
  std::size_t before = 0;  // the entry before, by start
  std::size_t after = 0;   // the entry whose start the change is at
};

// Where a file of an identifier starts before the one listed before it (the inputs' order, a
// directory's files by path): a file misnamed, or a recorder whose clock was set back.
struct BackwardStart {
  std::size_t before = 0;  // listed first, starting later
  std::size_t after = 0;
};

struct Coverage {
  std::uint16_t identifier = 0;
  std::vector<std::size_t> files;  // entries that cover time, by start (then end, then order)
  Instant first_start;
  Instant last_end;
  LongNanos recorded = 0;  // the sum of the files' durations; overlapping time counts twice
  LongNanos gap_total = 0;
  int decimals = 3;                 // the most any of its files needs
  std::vector<Junction> junctions;  // in time order
  // Changes of rate, channel count or, at the same count, channel identifiers, by start;
  // a file that changes both rate and channels has a change of each.
  std::vector<LayoutChange> changes;
  std::vector<BackwardStart> backward_starts;  // in the inputs' order
  std::vector<std::size_t> cut;                // files cut inside a frame, by start
  int gaps() const;
  int overlaps() const;
  LongNanos span() const { return Between(first_start, last_end); }
};

// The longest tolerance taken, in seconds: far beyond any campaign's gaps.
inline constexpr std::int64_t kMaxToleranceSeconds = 1'000'000'000;
// A tolerance as every front-end takes it: seconds in the selection grammar's decimal form
// (digits and a point), 0 to kMaxToleranceSeconds; nullopt with why in `error` otherwise.
std::optional<Nanos> ParseTolerance(std::string_view text, std::string& error);

struct CoverageOptions {
  // A file that starts within this much of where the time before it ends carries on from
  // it. nullopt: one sample interval, the longer of the two files'.
  std::optional<Nanos> tolerance;
};

// One coverage per identifier that has a file covering time, by identifier.
std::vector<Coverage> ComputeCoverage(const ScanTable& files, const CoverageOptions& options);
std::vector<Coverage> ComputeCoverage(const std::vector<ScanEntry>& entries,
                                      const CoverageOptions& options);

}  // namespace varlo::lib
