#include "plot_command.hpp"

#include "lib/selection.hpp"

#include <algorithm>
#include <charconv>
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

std::string Units(bool float_samples) {
  return float_samples ? "float32 as stored" : "int24 counts x scale factor";
}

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

struct Plan {
  std::vector<const ScanEntry*> files;  // those that can be drawn, in input order
  TimeWindow window;
  PlotPage page;
  std::map<std::pair<std::uint16_t, int>, std::size_t> panel_of;  // (identifier, channel)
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

// Frames of the panel's recordings inside the window, to size the spectrogram.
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

// Reads one file into the envelopes of its panels, and into the spectrogram when it carries
// the spectrogram's channel. Answers whether every sample in the window was read.
bool FoldInto(Plan& plan, const ScanEntry& e, const std::vector<int>& asked,
              Spectrogram* spectrogram, Console& console) {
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
  const std::vector<ChannelInfo> described = file.channels();
  const TracePanel& lead = plan.page.panels.front();
  std::vector<Envelope*> envelopes;
  SampleTap* tap = nullptr;
  for (std::size_t j = 0; j < channels.size(); ++j) {
    TracePanel& panel = plan.page.panels[plan.panel_of.at({e.identifier, channels[j]})];
    if (panel.label.empty()) {
      const ChannelInfo& info = described[static_cast<std::size_t>(channels[j] - 1)];
      panel.label = std::to_string(e.identifier) + " ch " + std::to_string(channels[j]) +
                    " (channel id " + std::to_string(info.identifier) + ")";
      panel.units = Units(file.float_samples());
    }
    envelopes.push_back(&panel.envelope);
    // The spectrogram takes the first value of each frame: the lead channel must be first.
    if (spectrogram && j == 0 && &panel == &lead && *e.interval == lead.interval) {
      spectrogram->BeginFile(e.start);
      tap = spectrogram;
    }
  }
  const ReadResult read = FoldFile(file, channels, plan.window, envelopes, tap);
  if (!read.complete()) {
    console.Error(e.path + ": the samples stopped after " + std::to_string(read.frames) +
                  " frames of a read: " + ReadStatusMessage(read.status));
    return false;
  }
  return true;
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

int RunPlot(const PlotOptions& options, Console& console) {
  // The picture's file is made before anything is read: an existing one (without --force)
  // or a directory that cannot be written is reported at once, and an interruption at any
  // moment leaves nothing behind.
  output::SafeFile picture;
  if (!picture.Create(options.output, {.force = options.force})) {
    console.Error(options.output + ": " + picture.error());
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
      if (plan.panel_of.count(key)) continue;
      plan.panel_of[key] = plan.page.panels.size();
      plan.page.panels.push_back({e->identifier, c, *e->interval, "", "", Envelope(0)});
    }
  }
  const int traces = static_cast<int>(plan.page.panels.size());
  const int width = options.width.value_or(PlotLayout::kDefaultWidth);
  const int height =
      options.height.value_or(PlotLayout::DefaultHeight(traces, options.spectrogram));
  const auto [top, bottom] = PlotLayout::Rows(height, traces, options.spectrogram, 0);
  if (bottom - top < PlotLayout::kMinPanelHeight || PlotLayout::Columns(width) < 16) {
    console.Error("a page of " + std::to_string(width) + " x " + std::to_string(height) +
                  " pixels leaves too little room for " + std::to_string(traces) +
                  (traces == 1 ? " panel" : " panels"));
    return kExitUsage;
  }
  plan.window = {from, to, PlotLayout::Columns(width)};
  plan.page.window = plan.window;
  plan.page.decimals = first.decimals();
  for (TracePanel& panel : plan.page.panels) panel.envelope = Envelope(plan.window.columns);

  // The spectrogram follows the first panel's channel through the files of its identifier
  // that share the first one's rate.
  std::unique_ptr<Spectrogram> spectrogram;
  if (options.spectrogram) {
    const TracePanel& lead = plan.page.panels.front();
    spectrogram = std::make_unique<Spectrogram>(
        plan.window, lead.interval,
        Spectrogram::FftSizeFor(FramesInWindow(plan, lead.identifier, lead.interval)));
    plan.page.spectrogram = spectrogram.get();
    plan.page.spectrogram_label =
        "spectrogram of " + std::to_string(lead.identifier) + " ch " + std::to_string(lead.channel);
    plan.page.spectrogram_rate = 1.0 / Seconds(lead.interval);
  }

  for (const ScanEntry* e : plan.files) {
    const bool in_window = e->start < to && e->end().value() > from;
    if (in_window) ok = FoldInto(plan, *e, options.channels, spectrogram.get(), console) && ok;
  }

  plan.page.title = plan.files.size() == 1 ? text::EscapedName(first.path)
                                           : std::to_string(plan.files.size()) + " files";
  const std::string error = DrawPlotPage(picture, width, height, plan.page);
  if (!error.empty()) {
    console.Error(options.output + ": " + error);
    return kExitFailed;
  }
  return ok ? kExitOk : kExitFailed;
}

}  // namespace varlo::cli
