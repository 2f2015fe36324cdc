#include "plot_command.hpp"

#include "lib/selection.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "common/exit_status.hpp"
#include "common/safe_output.hpp"
#include "common/text_format.hpp"
#include "lib/campaign.hpp"
#include "lib/inputs.hpp"
#include "library_names.hpp"
#include "picture.hpp"
#include "plot_panels.hpp"

namespace varlo::cli {
namespace {

// What a panel's values are, the fullest form first.
std::vector<std::string> Units(bool float_samples) {
  if (float_samples) return {"float32 as stored", "float32"};
  return {"int24 counts x scale factor", "counts x scale"};
}
// The longer of the two shortest forms: the room a label line keeps before the files say.
constexpr char kShortestUnits[] = "counts x scale";

// The channels of a file to draw: those asked for that it has.
std::vector<int> ChannelsOf(const ScanEntry& entry, const std::vector<int>& asked) {
  std::vector<int> channels;
  for (int c = 1; c <= entry.channels; ++c) {
    if (asked.empty() || std::find(asked.begin(), asked.end(), c) != asked.end()) {
      channels.push_back(c);
    }
  }
  return channels;
}

std::vector<std::string> PanelLabels(const ScanEntry& e, int channel) {
  const std::string name = std::to_string(e.identifier) + " ch " + std::to_string(channel);
  const auto c = static_cast<std::size_t>(channel - 1);
  if (c >= e.channel_identifiers.size()) return {name};
  return {name + " (channel id " + std::to_string(e.channel_identifiers[c]) + ")", name};
}

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted.append(text);
  quoted += '\'';
  return quoted;
}

std::string RateText(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", rate);
  return text;
}

struct Plan {
  std::vector<const ScanEntry*> files;  // those that can be drawn, in input order
  TimeWindow window;
  PlotPage page;
  std::map<std::pair<std::uint16_t, int>, std::size_t> panel_of;  // (identifier, channel)
  std::vector<std::unique_ptr<Spectrogram>> spectrograms;         // by rate, the highest first
  std::vector<Nanos> spectrogram_intervals;                       // of each
};

// Which files can be drawn; every other one is reported.
bool ChooseFiles(const std::vector<ScanEntry>& entries, const std::vector<int>& asked,
                 Console& console, Plan& plan) {
  bool ok = true;
  for (const ScanEntry& e : entries) {
    if (!e.accepted) {
      console.Error(e.path + ": " + e.reason);
      ok = false;
    } else if (!e.end()) {
      console.Error(e.path +
                    ": a stream's frames are not known until its end, so it cannot be "
                    "placed in time; plot a regular file");
      ok = false;
    } else if (ChannelsOf(e, asked).empty()) {
      console.Error(e.path + ": has none of the channels asked for (it has " +
                    std::to_string(e.channels) + ")");
      ok = false;
    } else {
      plan.files.push_back(&e);
    }
  }
  return ok;
}

bool Covers(const ScanEntry& e, const TimeWindow& window) {
  return e.start < window.to && e.end().value() > window.from;
}

// Frames of the recordings of `identifier` at `interval` inside the window, to size its
// spectrogram.
std::int64_t FramesInWindow(const Plan& plan, std::uint16_t identifier, Nanos interval) {
  std::int64_t frames = 0;
  for (const ScanEntry* e : plan.files) {
    if (e->identifier != identifier || *e->interval != interval) continue;
    const Instant from = std::max(plan.window.from, e->start);
    const Instant to = std::min(plan.window.to, *e->end());
    if (to > from) frames += static_cast<std::int64_t>(Between(from, to) / interval);
  }
  return frames;
}

// The spectrogram of the first panel's channel: one analysis for each rate its files have,
// each drawn up to half its own rate.
void PlanSpectrogram(Plan& plan) {
  const TracePanel& lead = plan.page.panels.front();
  std::vector<Nanos> intervals;
  for (const ScanEntry* e : plan.files) {
    if (e->identifier == lead.identifier && Covers(*e, plan.window) &&
        std::find(intervals.begin(), intervals.end(), *e->interval) == intervals.end()) {
      intervals.push_back(*e->interval);
    }
  }
  if (intervals.empty()) intervals.push_back(lead.interval);
  std::sort(intervals.begin(), intervals.end());
  std::string rates;
  for (const Nanos interval : intervals) {
    auto s = std::make_unique<Spectrogram>(
        plan.window, interval,
        Spectrogram::FftSizeFor(FramesInWindow(plan, lead.identifier, interval)));
    plan.page.spectrogram_parts.push_back({s.get(), s->rate()});
    rates += (rates.empty()                  ? ""
              : interval == intervals.back() ? " and "
                                             : ", ") +
             RateText(s->rate());
    plan.spectrograms.push_back(std::move(s));
    plan.spectrogram_intervals.push_back(interval);
  }
  const std::string name =
      "spectrogram of " + std::to_string(lead.identifier) + " ch " + std::to_string(lead.channel);
  plan.page.spectrogram_labels = {name + ", frequency in Hz", name};
  if (intervals.size() > 1) {
    plan.page.spectrogram_labels.insert(
        plan.page.spectrogram_labels.begin(),
        {name + ", frequency in Hz (files at " + rates + " samples/s, each to half its rate)",
         name + " (" + rates + " samples/s, each to half its rate)"});
  }
}

Spectrogram* SpectrogramFor(const Plan& plan, Nanos interval) {
  for (std::size_t i = 0; i < plan.spectrograms.size(); ++i) {
    if (plan.spectrogram_intervals[i] == interval) return plan.spectrograms[i].get();
  }
  return nullptr;
}

// Reads one file into the envelopes of its panels, and into the spectrogram when it carries
// the spectrogram's channel. Answers whether every sample in the window was read.
bool FoldInto(Plan& plan, const ScanEntry& e, const std::vector<int>& asked, bool spectrogram,
              Console& console) {
  AgeFile file = AgeFile::Open(e.path);
  if (!file.ok()) {
    console.Error(e.path + ": " + file.reason());
    return false;
  }
  // The panels were laid out from the first look at the header.
  if (file.channel_count() != e.channels || file.identifier() != e.identifier ||
      Instant{file.start_seconds(), 0} != e.start) {
    console.Error(e.path + ": the header changed while the files were plotted");
    return false;
  }
  const std::vector<int> channels = ChannelsOf(e, asked);
  const TracePanel& lead = plan.page.panels.front();
  std::vector<Envelope*> envelopes;
  Spectrogram* tap = nullptr;
  for (std::size_t j = 0; j < channels.size(); ++j) {
    TracePanel& panel = plan.page.panels[plan.panel_of.at({e.identifier, channels[j]})];
    if (panel.units.empty()) panel.units = Units(file.float_samples());
    envelopes.push_back(&panel.envelope);
    // The spectrogram takes the first value of each frame: the lead channel must be first.
    if (spectrogram && j == 0 && &panel == &lead) tap = SpectrogramFor(plan, *e.interval);
  }
  if (tap) tap->BeginFile(e.start);
  const ReadResult read =
      FoldFile(file, channels, plan.window, envelopes, tap, tap ? tap->margin_frames() : 0);
  if (!read.complete()) {
    console.Error(e.path + ": the samples stopped after " + std::to_string(read.frames) +
                  " frames of a read: " + ReadStatusMessage(read.status));
    return false;
  }
  return true;
}

// A panel no file reached still says what its values are: its first file's header does.
void FillUnits(Plan& plan) {
  for (const ScanEntry* e : plan.files) {
    std::optional<std::vector<std::string>> units;
    for (TracePanel& panel : plan.page.panels) {
      if (!panel.units.empty() || panel.identifier != e->identifier) continue;
      if (!units) {
        const AgeFile file = AgeFile::Open(e->path);
        units = file.ok() ? Units(file.float_samples()) : std::vector<std::string>{""};
      }
      panel.units = *units;
    }
  }
}

std::string Title(const Plan& plan) {
  std::vector<const ScanEntry*> covered;
  for (const ScanEntry* e : plan.files) {
    if (Covers(*e, plan.window)) covered.push_back(e);
  }
  if (covered.size() == 1) return text::EscapedName(covered.front()->path);
  const std::string count = std::to_string(covered.size());
  if (covered.size() == plan.files.size()) return count + " files";
  return count + " of " + std::to_string(plan.files.size()) + " files in the window";
}

}  // namespace

std::optional<std::vector<int>> ParsePlotChannels(std::string_view text, std::string& error) {
  const std::optional<std::vector<ChannelRef>> refs = ParseChannelList(text, error);
  if (!refs) return std::nullopt;
  std::vector<int> channels;
  for (const ChannelRef& ref : *refs) {
    // The panels stack the files of several stations, whose identifiers differ.
    if (ref.by_identifier) {
      error = "'" + ref.text + "': plot takes channel numbers, the same in every file";
      return std::nullopt;
    }
    if (std::find(channels.begin(), channels.end(), ref.value) == channels.end()) {
      channels.push_back(ref.value);
    }
  }
  return channels;
}

std::optional<DecibelRange> ParseDecibelRange(std::string_view text, std::string& error) {
  const auto number = [](std::string_view part) -> std::optional<double> {
    double value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size() || !std::isfinite(value) ||
        part.empty()) {
      return std::nullopt;
    }
    return value;
  };
  const std::size_t colon = text.find(':');
  const std::optional<double> low =
      colon == std::string_view::npos ? std::nullopt : number(text.substr(0, colon));
  const std::optional<double> high =
      colon == std::string_view::npos ? std::nullopt : number(text.substr(colon + 1));
  if (!low || !high) {
    error = Quoted(text) + " is not LOW:HIGH in dB, like -120:-40";
    return std::nullopt;
  }
  if (*low >= *high) {
    error = Quoted(text) + ": the low end must be below the high end";
    return std::nullopt;
  }
  return DecibelRange{*low, *high};
}

int RunPlot(const PlotOptions& options, Console& console) {
  // The picture's file is made before anything is read: an existing one (without --force)
  // or a directory that cannot be written is reported at once, and an interruption at any
  // moment leaves nothing behind.
  output::SafeFile picture_file;
  if (!picture_file.Create(options.output, {.force = options.force})) {
    console.Error(options.output + ": " + picture_file.error());
    return kExitFailed;
  }
  const InputList inputs = ExpandInputs(options.inputs, options.recursive);
  for (const std::string& error : inputs.errors) console.Error(error);
  const std::vector<ScanEntry> entries = ScanFiles(inputs.files, DefaultScanThreads());
  Plan plan;
  bool ok = ChooseFiles(entries, options.channels, console, plan) && inputs.errors.empty();
  if (plan.files.empty()) {
    console.Error(options.output + ": nothing to plot");
    return kExitFailed;
  }

  // The window: every file's time unless narrowed; a position counts in the first file. As
  // in every selection, a place before the files is their start and one past them their end.
  const ScanEntry& first = *plan.files.front();
  Instant earliest = first.start, latest = *first.end();
  for (const ScanEntry* e : plan.files) {
    earliest = std::min(earliest, e->start);
    latest = std::max(latest, *e->end());
  }
  Instant from = earliest, to = latest;
  if (options.from) from = ResolvePosition(*options.from, first.start, *first.interval);
  if (options.to) to = ResolvePosition(*options.to, first.start, *first.interval);
  if (options.from && options.to && to <= from) {
    console.Error("the window is empty: --to (" + FormatIsoInstant(to, first.decimals()) +
                  ") must come after --from (" + FormatIsoInstant(from, first.decimals()) + ")");
    return kExitUsage;
  }
  from = std::clamp(from, earliest, latest);
  to = std::clamp(to, earliest, latest);
  if (!options.from && !options.to && to == from) to = AddNanoseconds(from, kNanosPerSecond);
  if (to <= from) {
    console.Error("the window from " + (options.from ? options.from->text : "the start") + " to " +
                  (options.to ? options.to->text : "the end") + " holds no time of the files (" +
                  FormatIsoInstant(earliest, first.decimals()) + " to " +
                  FormatIsoInstant(latest, first.decimals()) + ")");
    return kExitUsage;
  }

  for (const ScanEntry* e : plan.files) {
    for (const int c : ChannelsOf(*e, options.channels)) {
      const auto key = std::make_pair(e->identifier, c);
      if (const auto found = plan.panel_of.find(key); found != plan.panel_of.end()) {
        TracePanel& panel = plan.page.panels[found->second];
        panel.interval = std::max(panel.interval, *e->interval);
        continue;
      }
      plan.panel_of[key] = plan.page.panels.size();
      plan.page.panels.push_back(
          {e->identifier, c, *e->interval, PanelLabels(*e, c), {}, Envelope(0)});
    }
  }
  const int traces = static_cast<int>(plan.page.panels.size());
  PlotSpec spec;
  spec.width = options.width.value_or(kDefaultPlotWidth);
  spec.traces = traces;
  spec.spectrogram = options.spectrogram;
  spec.from = from;
  spec.to = to;
  spec.decimals = first.decimals();
  spec.height = options.height.value_or(DefaultPlotHeight(
      spec.width, traces, options.spectrogram, CrossesMidnight(from, Between(from, to))));
  for (const TracePanel& panel : plan.page.panels) {
    spec.shortest_labels.push_back(panel.labels.back());
    spec.shortest_units.push_back(kShortestUnits);
  }
  if (options.spectrogram) {
    spec.shortest_labels.push_back("spectrogram of " +
                                   std::to_string(plan.page.panels[0].identifier) + " ch " +
                                   std::to_string(plan.page.panels[0].channel));
    spec.shortest_units.push_back("");
  }
  // The layout needs the font's extents, so the picture starts before the samples are read.
  Picture picture(picture_file, spec.width, spec.height);
  if (!picture.error().empty()) {
    console.Error(options.output + ": " + picture.error());
    return kExitFailed;
  }
  std::string why;
  const std::optional<PlotFrame> frame = LayOutPlotFrame(spec, picture, why);
  if (!frame) {
    console.Error(why);
    return kExitUsage;
  }
  plan.window = {from, to, frame->columns};
  plan.page.window = plan.window;
  plan.page.decimals = first.decimals();
  plan.page.spectrogram = options.spectrogram;
  plan.page.decibels = options.decibels;
  for (TracePanel& panel : plan.page.panels) panel.envelope = Envelope(plan.window.columns);
  if (options.spectrogram) PlanSpectrogram(plan);

  // In the order of their starts, so that the spectrogram runs on from file to file.
  std::vector<const ScanEntry*> by_start = plan.files;
  std::stable_sort(by_start.begin(), by_start.end(),
                   [](const ScanEntry* a, const ScanEntry* b) { return a->start < b->start; });
  for (const ScanEntry* e : by_start) {
    if (Covers(*e, plan.window)) {
      ok = FoldInto(plan, *e, options.channels, options.spectrogram, console) && ok;
    }
  }
  FillUnits(plan);
  plan.page.title = Title(plan);
  const std::string error = DrawPlotPage(picture, *frame, plan.page);
  if (!error.empty()) {
    console.Error(options.output + ": " + error);
    return kExitFailed;
  }
  return ok ? kExitOk : kExitFailed;
}

}  // namespace varlo::cli
