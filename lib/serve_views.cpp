// The service's views of a window: its envelope, its samples and its spectrogram.
#include <algorithm>
#include <limits>

#include "lib/campaign_service.hpp"
#include "lib/envelope.hpp"
#include "lib/pyramid.hpp"
#include "lib/recording_facts.hpp"
#include "lib/serve_json.hpp"
#include "lib/serve_limits.hpp"
#include "lib/serve_request.hpp"
#include "lib/span_plan.hpp"
#include "lib/spectrogram.hpp"

namespace varlo::lib {
namespace {

// Every moment an answer gives is exact to the nanosecond.
constexpr int kAnswerDecimals = 9;

// Given when the gate grants no turn, which each view asks for before it opens a file.
ServeAnswer Busy() {
  return ServeAnswer::Refused(Refusal::kBusy,
                              "too many questions are waiting; ask again in a moment");
}

// Serves both for a direct read and for the read behind a pyramid lookup. The whole answer is
// refused, so no partly filled arrays are sent.
ServeAnswer StoppedShort(const ScanEntry& entry, const ReadResult& read) {
  return ServeAnswer::Refused(Refusal::kFailed,
                              ServedName(entry) + ": the samples stopped after " +
                                  std::to_string(read.frames) +
                                  " frames of a read: " + ReadStatusMessage(read.status) +
                                  (read.error.empty() ? std::string() : ": " + read.error));
}

// Exactly one of the two pointers is set by ServeRequest::Source, so without a file the coverage
// can be dereferenced.
nlohmann::json SourceJson(const ViewSource& source) {
  if (source.file != nullptr) return {{"file", ServedName(*source.file)}};
  return {{"identifier", source.coverage->identifier}};
}

// Writes two members, for example "from" as text and "from_seconds" as a number.
void PutTimes(nlohmann::json& out, const char* name, Instant at) {
  out[name] = FormatIsoInstant(at, kAnswerDecimals);
  out[std::string(name) + "_seconds"] = SecondsSinceEpoch(at);
}

// What an answer says of each selected channel, before its numbers.
std::vector<nlohmann::json> ChannelsJson(const AgeFile& file, const std::vector<int>& channels) {
  // Channel numbers count from 1, so channel 3 is all[2]. They are not checked here and must come
  // from a selection resolved for this same file. The column names are asked for the chosen
  // channels together, and keep their order.
  const std::vector<convert::ChannelInfo> all = file.channels();
  std::vector<convert::ChannelInfo> chosen;
  for (const int c : channels) chosen.push_back(all[static_cast<std::size_t>(c - 1)]);
  const std::vector<std::string> columns = ColumnNames(chosen);
  std::vector<nlohmann::json> described;
  for (std::size_t j = 0; j < chosen.size(); ++j) {
    described.push_back({{"channel", chosen[j].number},
                         {"identifier", chosen[j].identifier},
                         {"column", columns[j]}});
  }
  return described;
}

// The channels' objects, each with its arrays of numbers, as JSON text.
std::string ChannelArray(const std::vector<nlohmann::json>& described,
                         const std::vector<std::vector<std::pair<std::string, std::string>>>& raw) {
  // The two lists are matched by index, so raw needs an element for each described channel. With
  // no channels the result is "[]".
  std::string out = "[";
  for (std::size_t j = 0; j < described.size(); ++j) {
    if (j > 0) out += ',';
    out += ObjectWithRaw(described[j], raw[j]);
  }
  return out + "]";
}

// Frames of a recording that a window's columns reach.
std::int64_t FramesInWindow(const TimeWindow& window, const ScanEntry& entry) {
  // Counts from the window's first column edge to its last, clipped to the file. In a file of 1000
  // frames, edges at frames -200 and 300 give 300 frames; edges at 1500 and 2000 give 1000 - 1500,
  // which the last max turns into 0. The entry's interval and frame count must be known.
  const ColumnMap map(window, entry.start, *entry.interval);
  const std::int64_t first = std::max<std::int64_t>(0, map.FirstFrame(0));
  const std::int64_t end = std::min(*entry.frames, map.FirstFrame(window.columns));
  return std::max<std::int64_t>(0, end - first);
}

}  // namespace

// All the files are folded into the same envelopes, one for each selected channel, on a single
// grid of columns. An identifier's recordings thus come out as one picture, and a failure in any
// file refuses the whole answer.
ServeAnswer CampaignService::Envelope(const ServeParameters& parameters) {
  ServeRequest request(*this, parameters, {"file", "id", "from", "to", "width", "channels"});
  const std::optional<ViewSource> source = request.Source();
  const std::optional<ViewWindow> window = source ? request.Window(*source) : std::nullopt;
  const std::optional<int> columns = request.Columns("width", ServeLimits::kMaxColumns);
  SelectionSpec spec;
  spec.channels = request.Channels("channels");
  const std::vector<const ScanEntry*> files =
      window ? request.FilesIn(*source, *window) : std::vector<const ScanEntry*>();
  // One test covers all the steps above, and the dereferences of source, window and columns below
  // depend on it.
  if (!request.ok()) return request.Refused();
  // The turn is held in a local until the function returns, so building the JSON text falls within
  // it as well.
  const std::optional<WorkGate::Turn> turn = gate_.Enter();
  if (!turn) return Busy();

  const TimeWindow time{window->from, window->to, *columns};
  std::vector<lib::Envelope> envelopes;
  std::vector<nlohmann::json> described;
  nlohmann::json answered = nlohmann::json::array();
  for (const ScanEntry* entry : files) {
    std::string canonical;
    std::optional<AgeFile> file = request.Open(*entry, &canonical);
    const std::optional<Selection> selection =
        file ? request.Select(spec, *entry, *file) : std::nullopt;
    // Covers a failed Open and a failed Select alike; the request holds the reason of whichever
    // came first.
    if (!selection) return request.Refused();
    // The first file decides the channel descriptions and the number of envelopes. Later files are
    // folded into the same ones, so their selections must have as many channels, in the same
    // order.
    if (described.empty()) {
      described = ChannelsJson(*file, selection->channels);
      envelopes.assign(selection->channels.size(), lib::Envelope(*columns));
    }
    // The pointers are gathered after the assign above, which can move the envelopes in memory.
    std::vector<lib::Envelope*> into;
    for (lib::Envelope& e : envelopes) into.push_back(&e);
    bool from_pyramid = false;
    ReadResult read;
    // Whether a pyramid pays depends on the frames this file has in the window and on the columns
    // asked for. The resolved path is the one given to the cache, not the name in the request.
    if (WorthThePyramid(FramesInWindow(time, *entry), *columns)) {
      const PyramidCache::Lookup lookup = pyramids_.Get(canonical, *file);
      if (!lookup.read.complete()) return StoppedShort(*entry, lookup.read);
      // A complete read may still come without a pyramid; the file is then folded directly.
      if (lookup.pyramid) {
        read = FoldFromPyramid(*lookup.pyramid, *file, selection->channels, time, into);
        from_pyramid = true;
      }
    }
    // Runs when the pyramid was not worthwhile or not to be had. Both ways fill the same
    // envelopes, so the check after it serves both.
    if (!from_pyramid) read = FoldFile(*file, selection->channels, time, into);
    if (!read.complete()) return StoppedShort(*entry, read);
    answered.push_back(
        {{"file", ServedName(*entry)}, {"answered_from", from_pyramid ? "pyramid" : "file"}});
  }

  nlohmann::json head = {{"source", SourceJson(*source)}, {"columns", *columns}};
  PutTimes(head, "from", window->from);
  PutTimes(head, "to", window->to);
  // For example, 10 s at a period of 0.001 s is 10000 frames, and over 500 columns that makes 20
  // each. The value drops below 1 when the window has fewer frames than columns.
  const double frames_per_column = Seconds(Between(window->from, window->to)) /
                                   Seconds(source->period) / static_cast<double>(*columns);
  head["sample_rate"] = 1.0 / Seconds(source->period);
  head["frames_per_column"] = frames_per_column;
  head["files"] = std::move(answered);
  std::vector<std::vector<std::pair<std::string, std::string>>> arrays;
  for (const lib::Envelope& e : envelopes) {
    arrays.push_back({{"low", EnvelopeSideJson(e, false)}, {"high", EnvelopeSideJson(e, true)}});
  }
  // The empty first member means no error; the second is the body.
  return {{}, ObjectWithRaw(head, {{"channels", ChannelArray(described, arrays)}})};
}

// Both kinds of source end in one interleaved buffer, which the last part splits by channel. A
// file gives a single read, while an identifier gives one read for each piece of its plan, with
// the gaps left as NaN.
ServeAnswer CampaignService::Samples(const ServeParameters& parameters) {
  ServeRequest request(*this, parameters, {"file", "id", "from", "to", "channels"});
  const std::optional<ViewSource> source = request.Source();
  SelectionSpec spec;
  spec.channels = request.Channels("channels");
  // Tested here already because the source is dereferenced on the way to the next test.
  if (!request.ok()) return request.Refused();

  // A file's window falls on its frames by the selection grammar, as `varlo convert` cuts it;
  // an identifier's on the one grid of its span's plan.
  SpanPlan plan;
  if (source->file != nullptr) {
    spec.from = request.Place("from");
    spec.to = request.Place("to");
  } else {
    const std::optional<ViewWindow> window = request.Window(*source);
    if (!window) return request.Refused();
    const std::string why =
        PlanSpan(entries_, source->coverage->identifier, window->from, window->to, plan);
    if (!why.empty()) return ServeAnswer::Refused(Refusal::kUnprocessable, why);
    // The plan knows the count before any file is opened, so this refusal needs no turn. Frames in
    // gaps count too, since they take room in the answer.
    if (plan.frames > ServeLimits::kMaxSampleFrames) {
      return ServeAnswer::Refused(
          Refusal::kTooLarge,
          "the window holds " + std::to_string(plan.frames) + " frames, more than the " +
              std::to_string(ServeLimits::kMaxSampleFrames) + " an answer of samples may have");
    }
  }
  // Catches a malformed from or to of a file, which Place reports only through the request.
  if (!request.ok()) return request.Refused();
  const std::optional<WorkGate::Turn> turn = gate_.Enter();
  if (!turn) return Busy();

  std::vector<nlohmann::json> described;
  std::vector<float> values;  // frame after frame, the selected channels in order
  nlohmann::json head = {{"source", SourceJson(*source)}};
  if (source->file != nullptr) {
    const ScanEntry& entry = *source->file;
    std::optional<AgeFile> file = request.Open(entry);
    const std::optional<Selection> selection =
        file ? request.Select(spec, entry, *file) : std::nullopt;
    if (!selection) return request.Refused();
    const std::int64_t frames = *selection->end_frame - selection->first_frame;
    // A file's frames are known only after Select, so this limit is tested inside the turn. It
    // must precede the resize below, whose size grows with the frames: 100000 frames of 16
    // channels are 1600000 floats.
    if (frames > ServeLimits::kMaxSampleFrames) {
      return ServeAnswer::Refused(
          Refusal::kTooLarge,
          "the window holds " + std::to_string(frames) + " frames, more than the " +
              std::to_string(ServeLimits::kMaxSampleFrames) + " an answer of samples may have");
    }
    described = ChannelsJson(*file, selection->channels);
    values.resize(static_cast<std::size_t>(frames) * selection->channels.size());
    const ReadResult read = file->Read(selection->first_frame, frames, selection->channels, values);
    if (!read.complete()) return StoppedShort(entry, read);
    head["first_frame"] = selection->first_frame;
    head["frames"] = frames;
    // The time of the first frame actually read, which need not be the moment asked for.
    PutTimes(head, "start", FrameTime(entry.start, selection->first_frame, *entry.interval));
  } else {
    nlohmann::json gaps = nlohmann::json::array();
    std::size_t k = 0;
    for (const SpanPiece& piece : plan.pieces) {
      const ScanEntry& entry = entries_[piece.entry];
      std::optional<AgeFile> file = request.Open(entry);
      const std::optional<Selection> selection =
          file ? request.Select(spec, entry, *file) : std::nullopt;
      if (!selection) return request.Refused();
      if (described.empty()) {
        described = ChannelsJson(*file, selection->channels);
        k = selection->channels.size();
        // The buffer starts as NaN throughout, so frames that no piece covers stay NaN and are
        // written as null.
        values.assign(static_cast<std::size_t>(plan.frames) * k,
                      std::numeric_limits<float>::quiet_NaN());
      }
      // Places count frames from the start of the plan. With two channels, a piece of 10 frames at
      // place 50 fills values 100 to 119.
      const std::span<float> into = std::span(values).subspan(
          static_cast<std::size_t>(piece.place) * k, static_cast<std::size_t>(piece.frames) * k);
      const ReadResult read = file->Read(piece.frame, piece.frames, selection->channels, into);
      if (!read.complete()) return StoppedShort(entry, read);
    }
    for (const SpanGap& gap : plan.gaps) {
      nlohmann::json item = {{"frames", gap.frames}};
      PutTimes(item, "start", plan.TimeOf(gap.place));
      gaps.push_back(std::move(item));
    }
    head["frames"] = plan.frames;
    head["gaps"] = std::move(gaps);
    PutTimes(head, "start", plan.first);
  }
  head["sample_rate"] = 1.0 / Seconds(source->period);
  head["period_seconds"] = Seconds(source->period);
  const std::size_t k = described.size();
  std::vector<std::vector<std::pair<std::string, std::string>>> arrays;
  // Guards the division when no channel was described. The buffer is reused for each channel, as
  // FloatsJson has turned it into text before the next one overwrites it.
  std::vector<float> channel(k == 0 ? 0 : values.size() / k);
  for (std::size_t j = 0; j < k; ++j) {
    // With three channels, frame 2 of the second channel (j = 1) is at 2 * 3 + 1 = 7.
    for (std::size_t f = 0; f < channel.size(); ++f) channel[f] = values[f * k + j];
    arrays.push_back({{"values", FloatsJson(channel)}});
  }
  return {{}, ObjectWithRaw(head, {{"channels", ChannelArray(described, arrays)}})};
}

ServeAnswer CampaignService::Spectrogram(const ServeParameters& parameters) {
  ServeRequest request(*this, parameters, {"file", "id", "from", "to", "width", "channel"});
  const std::optional<ViewSource> source = request.Source();
  const std::optional<ViewWindow> window = source ? request.Window(*source) : std::nullopt;
  const std::optional<int> columns = request.Columns("width", ServeLimits::kMaxSpectrogramColumns);
  SelectionSpec spec;
  spec.channels = request.Channels("channel");
  // Fail does not leave the function; the request.ok() test below returns this refusal.
  if (spec.channels.size() > 1) {
    request.Fail(Refusal::kBadRequest, "channel= names one channel");
  }
  const std::vector<const ScanEntry*> files =
      window ? request.FilesIn(*source, *window) : std::vector<const ScanEntry*>();
  if (!request.ok()) return request.Refused();
  const TimeWindow time{window->from, window->to, *columns};
  // Summed from the entries without opening a file, so an oversized window is refused before it
  // takes a turn. The same total then chooses the transform size.
  std::int64_t frames = 0;
  for (const ScanEntry* entry : files) frames += FramesInWindow(time, *entry);
  if (frames > ServeLimits::kMaxSpectrogramFrames) {
    return ServeAnswer::Refused(Refusal::kTooLarge,
                                "the window holds " + std::to_string(frames) +
                                    " frames, more than the " +
                                    std::to_string(ServeLimits::kMaxSpectrogramFrames) +
                                    " a spectrogram may take; narrow it");
  }
  const std::optional<WorkGate::Turn> turn = gate_.Enter();
  if (!turn) return Busy();

  // One object and one transform size serve all the files, so their spectra have equally many
  // bins.
  lib::Spectrogram spectrogram(time, source->period, lib::Spectrogram::FftSizeFor(frames));
  std::vector<nlohmann::json> described;
  for (const ScanEntry* entry : files) {
    std::optional<AgeFile> file = request.Open(*entry);
    std::optional<Selection> selection = file ? request.Select(spec, *entry, *file) : std::nullopt;
    if (!selection) return request.Refused();
    selection->channels.resize(1);  // the first, without a choice
    if (described.empty()) described = ChannelsJson(*file, selection->channels);
    // FoldFile takes an envelope for each channel, but here its result is dropped; the samples are
    // wanted only for the spectrogram passed as the last argument.
    lib::Envelope unused(*columns);
    lib::Envelope* into[] = {&unused};
    // Comes before FoldFile for each file, so the spectrogram has the file's start before its
    // samples arrive.
    spectrogram.BeginFile(entry->start);
    const ReadResult read = FoldFile(*file, selection->channels, time, into, &spectrogram);
    if (!read.complete()) return StoppedShort(*entry, read);
  }
  // A transform of n real samples has n / 2 + 1 bins, so 513 bins give back a size of 1024. The
  // channel is null when no file reaches the window.
  nlohmann::json head = {{"source", SourceJson(*source)},
                         {"columns", *columns},
                         {"bins", spectrogram.bins()},
                         {"fft_size", 2 * (spectrogram.bins() - 1)},
                         {"sample_rate", 1.0 / Seconds(source->period)},
                         {"channel", described.empty() ? nlohmann::json() : described.front()}};
  PutTimes(head, "from", window->from);
  PutTimes(head, "to", window->to);
  // The decibels go out as one flat array, with the columns and bins given in the head.
  return {{}, ObjectWithRaw(head, {{"decibels", DecibelsJson(spectrogram.Decibels())}})};
}

}  // namespace varlo::lib
