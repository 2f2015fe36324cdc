// One question to the campaign service (campaign_service.hpp): its parameters read by the
// grammar of every front-end, the file or identifier it names looked up among those served,
// its window made concrete; the first problem found is the refusal it gets.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/age_file.hpp"
#include "lib/campaign_service.hpp"
#include "lib/selection.hpp"

namespace varlo::lib {

// What a view shows: one file, or one identifier across its files.
struct ViewSource {
  const ScanEntry* file = nullptr;     // a file's view
  const Coverage* coverage = nullptr;  // an identifier's view
  Instant start;                       // of the whole file, or of the identifier's first file
  Instant end;
  Nanos period = 1;  // of that file: positions in frames count in it
  int decimals = 3;  // for its times
};

struct ViewWindow {
  Instant from;
  Instant to;
};

class ServeRequest {
 public:
  // Any parameter not among `known` is refused.
  ServeRequest(const CampaignService& service, const ServeParameters& parameters,
               std::initializer_list<std::string_view> known);

  bool ok() const { return !error_.has_value(); }
  const ServeError& error() const { return *error_; }
  ServeAnswer Refused() const { return {error_, {}}; }
  // Records a problem found later; the first one stays.
  bool Fail(Refusal refusal, std::string message);

  // file=NAME or id=IDENTIFIER, one of them (file only, unless identifiers are taken).
  std::optional<ViewSource> Source(bool identifiers = true);
  // file=NAME: the served file's entry, accepted or not.
  const ScanEntry* File();
  // from=P and to=P in the selection grammar, as moments of the source (its start and end
  // when absent): not empty, and no longer than a view may be.
  std::optional<ViewWindow> Window(const ViewSource& source);
  // The selection grammar's places themselves, when given.
  std::optional<Position> Place(const char* name);
  // A count of columns from 1 to `largest`, given or not.
  std::optional<int> Columns(const char* name, int largest);
  // channels=LIST; empty when not given.
  std::vector<ChannelRef> Channels(const char* name);
  // The parameter's text, when given.
  std::optional<std::string> Text(const char* name) const;

  // The served file of `entry`, opened where it truly is (its path into `canonical`, when
  // given); refused when it has left the served paths or the reader refuses it now.
  std::optional<AgeFile> Open(const ScanEntry& entry, std::string* canonical = nullptr);
  // The selection made concrete for the file, refused as the converter would refuse it.
  std::optional<Selection> Select(const SelectionSpec& spec, const ScanEntry& entry,
                                  const AgeFile& file);
  // The files of the source that reach into the window, by start; for an identifier, checked
  // to share their rate and channels by the plan of its span (span_plan.hpp), and no more
  // than a view may reach.
  std::vector<const ScanEntry*> FilesIn(const ViewSource& source, const ViewWindow& window);

 private:
  const CampaignService& service_;
  const ServeParameters& parameters_;
  std::optional<ServeError> error_;
};

// A file's name as an answer gives it: as the inventory names it.
std::string ServedName(const ScanEntry& entry);

}  // namespace varlo::lib
