/*
 * Turns the text parameters of a question into checked values and pointers to the service's own
 * entries. The first failure is kept, and the lookup and parsing steps after it return nothing, so
 * a caller may run several in a row and test ok() once before it uses their results. The usual
 * order is Source, Window and FilesIn, which work from the service's lists, then Open and Select
 * for each file. An empty result alone does not mean failure: an absent optional parameter gives
 * one too.
 */
#include "lib/serve_request.hpp"

#include <algorithm>
#include <filesystem>

#include "common/text_format.hpp"
#include "lib/position_text.hpp"
#include "lib/serve_limits.hpp"
#include "lib/span_plan.hpp"

namespace varlo::lib {
namespace {

std::string Quoted(const std::string& name, const std::string& value) {
  return name + "=" + text::EscapedName(value);
}

}  // namespace

std::string ServedName(const ScanEntry& entry) {
  return text::EscapedName(entry.path);
}

// Both references are kept, not copied, so the service and the parameters must outlive the
// request. The check stops at the first unknown name, and that refusal then silences the later
// steps.
ServeRequest::ServeRequest(const CampaignService& service, const ServeParameters& parameters,
                           std::initializer_list<std::string_view> known)
    : service_(service), parameters_(parameters) {
  for (const auto& [name, value] : parameters) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      Fail(Refusal::kBadRequest, "unknown parameter " + text::EscapedName(name));
      return;
    }
  }
}

// A later failure is often only a consequence of the first, so it is dropped. The result is always
// false.
bool ServeRequest::Fail(Refusal refusal, std::string message) {
  if (!error_) error_ = ServeError{refusal, std::move(message)};
  return false;
}

// A parameter given with an empty value comes back as an empty string, not as absent.
std::optional<std::string> ServeRequest::Text(const char* name) const {
  const auto found = parameters_.find(name);
  if (found == parameters_.end()) return std::nullopt;
  return found->second;
}

// The entry returned may be one that was not accepted; Source tests that for itself. The pointer
// leads into the service's entries and is not owned by the caller.
const ScanEntry* ServeRequest::File() {
  if (!ok()) return nullptr;
  const std::optional<std::string> name = Text("file");
  if (!name) {
    Fail(Refusal::kBadRequest, "file=NAME is missing");
    return nullptr;
  }
  if (const std::string problem = RequestNameProblem(*name); !problem.empty()) {
    Fail(Refusal::kBadRequest, problem);
    return nullptr;
  }
  // Stays ahead of the lookups below, so that Inside and exists are not asked about a name that
  // climbs.
  if (ClimbsUp(*name)) {
    Fail(Refusal::kForbidden, Quoted("file", *name) + ": outside the served paths");
    return nullptr;
  }
  // The name as listed is tried first. A listed file can still lead outside the served paths, and
  // then it is refused although its name is known.
  if (const auto known = service_.by_name_.find(*name); known != service_.by_name_.end()) {
    const ScanEntry& entry = service_.entries_[known->second];
    if (entry.reason == kLeadsOutside) {
      Fail(Refusal::kForbidden, Quoted("file", *name) + ": " + kLeadsOutside);
      return nullptr;
    }
    return &entry;
  }
  // Another spelling of a served file is found by its resolved path. The search also runs when
  // that path is empty, so the test for emptiness keeps such a result from counting.
  const std::string canonical = service_.tree_.Inside(*name);
  const auto found = service_.by_canonical_.find(canonical);
  if (!canonical.empty() && found != service_.by_canonical_.end()) {
    return &service_.entries_[found->second];
  }
  std::error_code ignored;
  if (canonical.empty() && std::filesystem::exists(*name, ignored)) {
    Fail(Refusal::kForbidden, Quoted("file", *name) + ": outside the served paths");
  } else {
    Fail(Refusal::kNotFound, Quoted("file", *name) + ": not among the served files");
  }
  return nullptr;
}

std::optional<ViewSource> ServeRequest::Source(bool identifiers) {
  if (!ok()) return std::nullopt;
  const std::optional<std::string> id = Text("id");
  if (id && !identifiers) {
    Fail(Refusal::kBadRequest, "this question takes file=NAME, not id=");
    return std::nullopt;
  }
  // An id= given together with file= is refused rather than ranked, so neither silently wins.
  if (id && Text("file")) {
    Fail(Refusal::kBadRequest, "file= and id= both name what to show; give one");
    return std::nullopt;
  }
  ViewSource source;
  if (!id) {
    if (!Text("file")) {
      Fail(Refusal::kBadRequest,
           identifiers ? "give file=NAME or id=IDENTIFIER" : "file=NAME is missing");
      return std::nullopt;
    }
    const ScanEntry* entry = File();
    if (entry == nullptr) return std::nullopt;
    // Must come before the lines below, which dereference the end and the interval without a
    // further test. An accepted file can fail here too, when its frames are not known.
    if (!entry->covers_time()) {
      Fail(Refusal::kUnprocessable,
           ServedName(*entry) + ": " +
               (entry->accepted ? std::string("its frames are not known") : entry->reason));
      return std::nullopt;
    }
    source.file = entry;
    source.start = entry->start;
    source.end = *entry->end();
    source.period = *entry->interval;
    source.decimals = DecimalsForPeriod(*entry->interval);
    return source;
  }
  // The bound is the largest value of a uint16_t, so the cast in the lookup below loses nothing.
  const std::optional<std::uint64_t> number = text::ParseWholeNumber(*id, 65535);
  if (!number) {
    Fail(Refusal::kBadRequest, Quoted("id", *id) + ": not an identifier (0 to 65535)");
    return std::nullopt;
  }
  const auto found = service_.coverage_of_.find(static_cast<std::uint16_t>(*number));
  if (found == service_.coverage_of_.end()) {
    Fail(Refusal::kNotFound,
         "no served file of identifier " + std::to_string(*number) + " covers any time");
    return std::nullopt;
  }
  const Coverage& coverage = service_.coverage_[found->second];
  // The first file's interval stands for the whole identifier. FilesIn has the plan check the
  // files against each other when a window reaches more than one.
  const ScanEntry& first = service_.entries_[coverage.files.front()];
  source.coverage = &coverage;
  source.start = coverage.first_start;
  source.end = coverage.last_end;
  source.period = *first.interval;
  source.decimals = DecimalsForPeriod(*first.interval);
  return source;
}

// Absent and malformed both give nullopt; only ok() tells them apart, which is why Window tests it
// before it fills in defaults.
std::optional<Position> ServeRequest::Place(const char* name) {
  const std::optional<std::string> text = Text(name);
  if (!ok() || !text) return std::nullopt;
  std::string why;
  std::optional<Position> place = ParsePosition(*text, why);
  if (!place) Fail(Refusal::kBadRequest, Quoted(name, *text) + ": " + why);
  return place;
}

std::optional<ViewWindow> ServeRequest::Window(const ViewSource& source) {
  const std::optional<Position> from = Place("from");
  const std::optional<Position> to = Place("to");
  if (!ok()) return std::nullopt;
  // Both places are resolved against the source's start, also for an identifier with many files.
  // The window is not clipped to the source, so it may begin before the first sample or end after
  // the last.
  ViewWindow window{from ? ResolvePosition(*from, source.start, source.period) : source.start,
                    to ? ResolvePosition(*to, source.start, source.period) : source.end};
  if (window.to <= window.from) {
    Fail(Refusal::kBadRequest,
         "the window is empty: to (" + FormatIsoInstant(window.to, source.decimals) +
             ") must come after from (" + FormatIsoInstant(window.from, source.decimals) + ")");
    return std::nullopt;
  }
  // A window of exactly the limit passes.
  if (Between(window.from, window.to) > ServeLimits::kMaxWindow) {
    Fail(Refusal::kTooLarge, "the window is longer than a view may be (" +
                                 std::to_string(ServeLimits::kMaxWindow / kNanosPerSecond) + " s)");
    return std::nullopt;
  }
  return window;
}

std::optional<int> ServeRequest::Columns(const char* name, int largest) {
  const std::optional<std::string> text = Text(name);
  if (!ok()) return std::nullopt;
  if (!text) {
    Fail(Refusal::kBadRequest, std::string(name) + "=COLUMNS is missing");
    return std::nullopt;
  }
  // The digits are checked apart from the parsing so that a number too big to parse is told from
  // text that is no number. With `largest` 8192, "abc" and "0" are bad requests, while 8193 and a
  // string of forty nines are too large.
  const bool digits = !text->empty() && std::all_of(text->begin(), text->end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
  const std::optional<std::uint64_t> count = text::ParseWholeNumber(*text);
  if (!digits || (count && *count == 0)) {
    Fail(Refusal::kBadRequest, Quoted(name, *text) + ": not a count of columns from 1");
    return std::nullopt;
  }
  if (!count || *count > static_cast<std::uint64_t>(largest)) {
    Fail(Refusal::kTooLarge, Quoted(name, *text) + ": more than the " + std::to_string(largest) +
                                 " columns an answer may have");
    return std::nullopt;
  }
  return static_cast<int>(*count);
}

// Empty means no choice was made, or a failure that ok() shows. Only the list's grammar is checked
// here; Select resolves it against an actual file.
std::vector<ChannelRef> ServeRequest::Channels(const char* name) {
  const std::optional<std::string> text = Text(name);
  if (!ok() || !text) return {};
  std::string why;
  std::optional<std::vector<ChannelRef>> channels = ParseChannelList(*text, why);
  if (!channels) {
    Fail(Refusal::kBadRequest, Quoted(name, *text) + ": " + why);
    return {};
  }
  return *channels;
}

std::optional<AgeFile> ServeRequest::Open(const ScanEntry& entry, std::string* canonical) {
  if (!ok()) return std::nullopt;
  // The path is resolved again at each opening, and the resolved path is the one opened, not the
  // entry's. `canonical` is filled before the file is opened, so it is set even if the reader then
  // refuses.
  const std::string inside = service_.tree_.Inside(entry.path);
  if (inside.empty()) {
    Fail(Refusal::kForbidden, ServedName(entry) + ": not inside the served paths");
    return std::nullopt;
  }
  if (canonical != nullptr) *canonical = inside;
  AgeFile file = AgeFile::Open(inside);
  if (!file.ok()) {
    Fail(Refusal::kUnprocessable, ServedName(entry) + ": " + file.reason());
    return std::nullopt;
  }
  return file;
}

std::optional<Selection> ServeRequest::Select(const SelectionSpec& spec, const ScanEntry& entry,
                                              const AgeFile& file) {
  if (!ok()) return std::nullopt;
  Selection selection;
  if (const std::string why = ResolveSelection(spec, file, selection); !why.empty()) {
    Fail(Refusal::kUnprocessable, ServedName(entry) + ": " + why);
    return std::nullopt;
  }
  return selection;
}

std::vector<const ScanEntry*> ServeRequest::FilesIn(const ViewSource& source,
                                                    const ViewWindow& window) {
  std::vector<const ScanEntry*> files;
  if (!ok()) return files;
  // A single file is returned without asking whether the window touches it; a caller may then find
  // no frames in it.
  if (source.file != nullptr) return {source.file};
  for (const std::size_t i : source.coverage->files) {
    const ScanEntry& e = service_.entries_[i];
    // Ends are exclusive on both sides: a file from 10:00 to 11:00 is left out of a window from
    // 11:00 to 12:00. A window inside a gap gives an empty list, which is no failure.
    if (e.start<window.to&& * e.end()> window.from) files.push_back(&e);
  }
  // The count is tested before the plan is made, so no plan is worked out for a window that is
  // refused anyway.
  if (files.size() > ServeLimits::kMaxFilesPerView) {
    Fail(Refusal::kTooLarge,
         "the window reaches " + std::to_string(files.size()) + " files of identifier " +
             std::to_string(source.coverage->identifier) + ", more than the " +
             std::to_string(ServeLimits::kMaxFilesPerView) + " a view may; narrow it");
    return {};
  }
  // The plan itself is thrown away; only its reason for refusing matters here. One file has no
  // other to agree with.
  if (files.size() > 1) {
    SpanPlan plan;
    const std::string why =
        PlanSpan(service_.entries_, source.coverage->identifier, window.from, window.to, plan);
    if (!why.empty()) {
      Fail(Refusal::kUnprocessable, why);
      return {};
    }
  }
  return files;
}

}  // namespace varlo::lib
