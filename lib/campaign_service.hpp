// What `varlo serve` answers, everything but the HTTP: a campaign's files scanned once at the
// start, and each question a page or a script asks of them, its parameters read by the one
// grammar of every front-end (selection.hpp), answered as JSON (docs/serve.md):
//
//   Inventory     the scan's files and each identifier's coverage, with the limits
//   Info          one file's header, as `varlo info --json` gives it
//   Envelope      the lowest and highest sample of each pixel column of a window of a file,
//                 or of an identifier across its files, from the files' pyramids
//   Samples       the samples themselves, of a window short enough
//   Spectrogram   the power spectrum of each pixel column of one channel
//   Export        the window as a record, WAV, CSV or HDF5 file, through the converter, its
//                 bytes to a receiver as they are made
//
// Only files inside the served paths (served_tree.hpp) are read, and nothing is written.
// Work that reads files takes turns (work_gate.hpp). Every method may be called from many
// threads at once.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/byte_output.hpp"
#include "lib/campaign.hpp"
#include "lib/convert_command.hpp"
#include "lib/pyramid_cache.hpp"
#include "lib/serve_answer.hpp"
#include "lib/served_tree.hpp"
#include "lib/work_gate.hpp"

namespace varlo::lib {

// The memory the pyramids may hold unless told otherwise: those of 14 GiB of recordings.
inline constexpr std::size_t kDefaultPyramidMiB = 512;

struct ServiceOptions {
  std::vector<std::string> paths;  // files and directories, as given
  bool recursive = false;
  std::optional<Nanos> tolerance;  // for the coverage; nullopt: one sample interval
  std::size_t pyramid_budget = kDefaultPyramidMiB << 20;
  unsigned work_slots = 4;  // questions that read files at once
};

// A question's parameters by name, each given once.
using ServeParameters = std::map<std::string, std::string>;

// An export made ready: every check passed, so that its bytes can begin.
struct ServeExport {
  ConvertOptions options;    // everything but the receiver
  std::string file_name;     // for the download: the converter's name for the output
  std::string content_type;  // the format's media type
};

class CampaignService {
 public:
  explicit CampaignService(const ServiceOptions& options);

  // What the scan could not read: "<directory>: why".
  const std::vector<std::string>& scan_errors() const { return scan_errors_; }
  std::size_t file_count() const { return entries_.size(); }
  std::size_t refused_count() const;
  const PyramidCache& pyramids() const { return pyramids_; }

  ServeAnswer Inventory() const { return {{}, inventory_json_}; }
  ServeAnswer Info(const ServeParameters& parameters) const;
  ServeAnswer Envelope(const ServeParameters& parameters);
  ServeAnswer Samples(const ServeParameters& parameters);
  ServeAnswer Spectrogram(const ServeParameters& parameters);

  // The checks of an export, before any of its bytes.
  std::optional<ServeError> PrepareExport(const ServeParameters& parameters,
                                          ServeExport& out) const;
  // Converts the prepared export into `sink`; answers why it stopped short, empty when whole.
  std::string RunExport(const ServeExport& job, ByteSink sink);

 private:
  friend class ServeRequest;

  const ServedTree tree_;
  std::vector<std::string> scan_errors_;
  std::vector<ScanEntry> entries_;
  std::vector<Coverage> coverage_;
  std::map<std::string, std::size_t> by_name_;       // as the inventory names them, and as found
  std::map<std::string, std::size_t> by_canonical_;  // where they truly are
  std::map<std::uint16_t, std::size_t> coverage_of_;
  std::string inventory_json_;
  PyramidCache pyramids_;
  WorkGate gate_;
};

}  // namespace varlo::lib
