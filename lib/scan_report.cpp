/*
 * Renders a scan's results as aligned text, JSON or CSV and hands them to a sink in pieces. The
 * parts with one entry per file go through Pieces, which formats blocks of files on several
 * threads and passes them on in order; coverage and totals are formatted on the calling thread.
 * Text and CSV collect those in a BufferedText, while JSON passes through a JsonStream that also
 * takes in the finished pieces. As the file lines and the BufferedText share one sink, the order
 * of output depends on when the buffer is flushed.
 */
#include "lib/scan_report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>

#include "common/text_format.hpp"
#include "lib/number_text.hpp"
#include "lib/work_pool.hpp"

namespace varlo::lib {
namespace {

constexpr char kNone[] = "-";
// 65536 bytes. This is a threshold and not a limit: the text that crosses it is handed on whole
// with what was waiting.
constexpr std::size_t kHandOnBytes = std::size_t{1} << 16;

// Text handed on to a sink in pieces of some size, not line by line.
class BufferedText {
 public:
  explicit BufferedText(const TextSink& out) : out_(out) {}
  // Sends what is left below the threshold. WriteScanText and WriteScanCsv end without a Flush of
  // their own and rely on this for their last lines.
  ~BufferedText() { Flush(); }
  // A copy would hold the same waiting text and send it a second time.
  BufferedText(const BufferedText&) = delete;
  BufferedText& operator=(const BufferedText&) = delete;

  BufferedText& operator+=(std::string_view text) {
    text_ += text;
    if (text_.size() >= kHandOnBytes) Flush();
    return *this;
  }
  void Flush() {
    if (!text_.empty()) out_(text_);
    text_.clear();
  }

 private:
  // Only a reference is kept, so the sink must outlive this object, its destructor included.
  const TextSink& out_;
  std::string text_;
};

// Text of many items made in pieces on a few threads, and handed on in their order: a wave
// of pieces at a time, so that what waits to go out is a few pieces' text, whatever the
// count. A campaign's files are formatted as fast as they are scanned.
class Pieces {
 public:
  using Make = std::function<void(std::size_t first, std::size_t end, std::string& text)>;
  using Out = std::function<void(std::string_view text, std::size_t items)>;

  // `make` may run on several threads at once, each call with its own range and its own text, so
  // whatever else it touches needs a lock. `out` is called on the calling thread only, in the
  // order of the items.
  void Write(std::size_t count, const Out& out, const Make& make) {
    constexpr std::size_t kItems = 1024;
    std::string text;
    // Few items are made in one call without threads. A count of 0 comes this way too, so `make`
    // must cope with an empty range and `out` with empty text.
    if (count <= kItems) {
      make(0, count, text);
      out(text, count);
      return;
    }
    // Made at the first large count and kept, so that later calls on the same Pieces use the same
    // threads again.
    if (!pool_) pool_ = std::make_unique<WorkPool>(static_cast<int>(DefaultScanThreads()));
    // Two pieces for each thread: 8 threads make waves of 16 pieces, or 16384 items.
    const std::size_t wave = 2 * static_cast<std::size_t>(pool_->threads());
    std::vector<std::string> texts(wave);
    for (std::size_t first = 0; first < count; first += wave * kItems) {
      // Rounded up so that a last, partly filled piece counts: for 2500 items and a wave of 16,
      // (2500 + 1023) / 1024 gives 3 pieces, starting at 0, 1024 and 2048.
      const std::size_t pieces = std::min(wave, (count - first + kItems - 1) / kItems);
      pool_->Run(pieces, [&](std::size_t p) {
        // The strings serve every wave; without this a piece would begin with the text of the wave
        // before.
        texts[p].clear();
        const std::size_t from = first + p * kItems;
        make(from, std::min(count, from + kItems), texts[p]);
      });
      // Relies on Run coming back only when the whole wave is made, since the texts are read here
      // without a lock.
      for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t from = first + p * kItems;
        // The last piece may be short: of 2500 items, the one starting at 2048 holds 452.
        out(texts[p], std::min(count, from + kItems) - from);
      }
    }
  }

 private:
  std::unique_ptr<WorkPool> pool_;
};

// A file's path as every output shows names: escaped, so that one holding a line break or
// bytes that are not UTF-8 keeps to its line and its field and stays distinct from others.
std::string NameOf(const ScanTable& files, std::size_t i) {
  return text::EscapedName(files.path(i));
}

// Zero takes the plural: "0 gaps".
std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string TrailingBytesText(const FileFacts& f) {
  return Plural(f.trailing_bytes, "trailing byte", "trailing bytes") + " ignored";
}

std::string TrailingNote(const FileFacts& f) {
  return f.cut_inside_a_frame() ? ", " + TrailingBytesText(f) : std::string();
}

// NaN stands for a rate that is not known. Turned into an empty optional, it becomes "-", an empty
// field or null instead of being printed as a number.
std::optional<double> RateOf(const FileFacts& f) {
  return std::isnan(f.sample_rate) ? std::nullopt : std::optional<double>(f.sample_rate);
}

// The cells of one file line; "-" where the header or the size gives nothing.
std::array<std::string, 9> FileCells(const ScanTable& files, std::size_t i) {
  const FileFacts& e = files.facts(i);
  const auto end = e.end();
  const auto rate = RateOf(e);
  const auto frames = e.frame_count();
  // The order of the cells is the order of the columns, so kRightAligned in WriteFileLines has to
  // match it. Each cell depends on its own source (header_read, the rate, the frame count or the
  // end), so a refused file still shows whatever could be read of it.
  return {NameOf(files, i),
          e.header_read ? std::to_string(e.identifier) : kNone,
          e.header_read ? FormatIsoInstant(e.start, e.decimals()) : kNone,
          end ? FormatIsoInstant(*end, e.decimals()) : kNone,
          rate ? ShortestText(*rate) + " Hz" : kNone,
          e.header_read ? std::to_string(e.channels) + " ch" : kNone,
          frames ? std::to_string(*frames) + " frames" : kNone,
          end ? ClockDuration(Between(e.start, *end)) : kNone,
          e.accepted ? "ok" + TrailingNote(e) : "refused: " + std::string(files.reason(i))};
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes within:
// a,"b" becomes "a,""b""".
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// Writes an empty string as an empty field, which keeps the later ones in their columns. Each row
// must therefore have as many fields as the heading row in WriteScanCsv, which is 18.
std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += CsvField(fields[i]);
  }
  return row + "\n";
}

// Gives the seconds of a length; the overload for an Instant gives seconds since the epoch.
std::string SecondsText(LongNanos length) {
  return ShortestText(Seconds(length));
}

std::string SecondsText(Instant moment) {
  return ShortestText(SecondsSinceEpoch(moment));
}

// The files, accepted and refused columns hold 1, 1, 0 for an accepted file and 1, 0, 1 for a
// refused one, so that adding up the "file" rows gives the figures of the "total" row. Values that
// are not known stay empty.
std::string FileRow(const ScanTable& files, std::size_t i) {
  const FileFacts& e = files.facts(i);
  const auto end = e.end();
  const auto rate = RateOf(e);
  const auto frames = e.frame_count();
  const bool h = e.header_read;
  return CsvRow({"file", h ? std::to_string(e.identifier) : "", NameOf(files, i), "",
                 h ? FormatIsoInstant(e.start, e.decimals()) : "", h ? SecondsText(e.start) : "",
                 end ? FormatIsoInstant(*end, e.decimals()) : "", end ? SecondsText(*end) : "",
                 end ? ShortestText(Seconds(Between(e.start, *end))) : "", "",
                 rate ? ShortestText(*rate) : "", h ? std::to_string(e.channels) : "",
                 frames ? std::to_string(*frames) : "", "1", e.accepted ? "1" : "0",
                 e.accepted ? "0" : "1", e.accepted ? "" : std::string(files.reason(i)),
                 frames ? std::to_string(e.trailing_bytes) : ""});
}

const char* KindName(Junction::Kind kind) {
  return kind == Junction::Kind::kGap ? "gap" : "overlap";
}

// --- the new layout, the start that runs back, the file cut inside a frame ---------------

const char* ChangeName(LayoutChange::Kind kind) {
  switch (kind) {
    case LayoutChange::Kind::kRate:
      return "rate";
    case LayoutChange::Kind::kChannelCount:
      return "channel_count";
    case LayoutChange::Kind::kChannelIdentifiers:
      return "channel_identifiers";
  }
  // Reached only by a value that is none of the three kinds. Without a default case, a compiler
  // can warn when a new kind is left out of the switch.
  return "rate";
}

std::string IdentifierList(const std::vector<std::uint16_t>& identifiers) {
  std::string text = "[";
  // The opening bracket is one character, so a size above 1 means that an identifier is already
  // there: 7 and 8 give "[7, 8]", an empty list gives "[]".
  for (const std::uint16_t id : identifiers)
    text += (text.size() > 1 ? ", " : "") + std::to_string(id);
  return text + "]";
}

// What changed, as the text and the CSV say it: "rate 125 Hz to 250 Hz".
std::string ChangeText(const ScanTable& files, const LayoutChange& change) {
  // The rates are printed without a check by RateOf, so a rate change must lie between two files
  // whose rates are known.
  const FileFacts &x = files.facts(change.before), &y = files.facts(change.after);
  switch (change.kind) {
    case LayoutChange::Kind::kRate:
      return "rate " + ShortestText(x.sample_rate) + " Hz to " + ShortestText(y.sample_rate) +
             " Hz";
    case LayoutChange::Kind::kChannelCount:
      return "channel count " + std::to_string(x.channels) + " to " + std::to_string(y.channels);
    case LayoutChange::Kind::kChannelIdentifiers:
      return "channel identifiers " + IdentifierList(files.channel_identifiers(change.before)) +
             " to " + IdentifierList(files.channel_identifiers(change.after));
  }
  return {};
}

// The JSON type follows the kind: a number for the rate and the channel count, an array for the
// identifiers.
nlohmann::json ChangeValue(const ScanTable& files, LayoutChange::Kind kind, std::size_t i) {
  switch (kind) {
    case LayoutChange::Kind::kRate:
      return files.facts(i).sample_rate;
    case LayoutChange::Kind::kChannelCount:
      return files.facts(i).channels;
    case LayoutChange::Kind::kChannelIdentifiers:
      return files.channel_identifiers(i);
  }
  return nullptr;
}

// A text line of the coverage: two blanks, the kind in eight columns, what follows.
std::string CoverageLine(const char* kind, const std::string& rest) {
  // Two blanks, eight columns and one blank take 11 characters and the closing null a twelfth.
  // "backward" fills the eight columns exactly; a longer kind would push its line out of step.
  char head[16];
  std::snprintf(head, sizeof head, "  %-8s ", kind);
  return head + rest + "\n";
}

// Expects the earlier moment first, as the length is measured from `from` to `to`.
std::string Span(Instant from, Instant to, int decimals) {
  return FormatIsoInstant(from, decimals) + " to " + FormatIsoInstant(to, decimals) + "  " +
         ClockDuration(Between(from, to));
}

// These overloads let Optional pick the JSON call by the type its `make` returns. An int would be
// ambiguous between double and std::int64_t, which is why callers widen integers to std::int64_t
// first.
void Put(JsonStream& json, std::string_view text) {
  json.String(text);
}
void Put(JsonStream& json, double value) {
  json.Number(value);
}
void Put(JsonStream& json, std::int64_t value) {
  json.Number(value);
}

// The key, and the value made of `value`, or null without one.
template <typename T, typename Make>
void Optional(JsonStream& json, const char* key, const std::optional<T>& value, const Make& make) {
  // The key is written with or without a value, so that every file's object has the same keys;
  // `make` runs only when there is a value.
  json.Key(key);
  if (value) {
    Put(json, make(*value));
  } else {
    json.Null();
  }
}

// For values that go into the JSON as they are.
constexpr auto Same = [](const auto& value) { return value; };

// A file's object of the JSON; its keys in ascending order, as nlohmann::json keeps them.
void WriteFileJson(const ScanTable& files, std::size_t i, JsonStream& json) {
  const FileFacts& e = files.facts(i);
  const auto iso = [d = e.decimals()](Instant t) { return FormatIsoInstant(t, d); };
  // Lets a header value through only if the header was read. The value itself is worked out before
  // the call and merely dropped otherwise.
  const auto header = [&e](auto value) {
    return e.header_read ? std::optional(value) : std::nullopt;
  };
  const auto end = e.end();
  const auto length = [&e](Instant t) { return Between(e.start, t); };
  json.BeginObject();
  json.Key("accepted").Bool(e.accepted);
  Optional(json, "channel_count", header(std::int64_t{e.channels}), Same);
  // The four keys drawn from end() are null together when the file has no known end.
  Optional(json, "duration", end, [&](Instant t) { return ClockDuration(length(t)); });
  Optional(json, "duration_seconds", end, [&](Instant t) { return Seconds(length(t)); });
  Optional(json, "end_seconds", end, SecondsSinceEpoch);
  Optional(json, "end_time", end, iso);
  json.Key("file").String(NameOf(files, i));
  Optional(json, "frames", e.frame_count(), Same);
  Optional(json, "identifier", header(std::int64_t{e.identifier}), Same);
  Optional(json, "reason", e.accepted ? std::nullopt : std::optional(files.reason(i)), Same);
  Optional(json, "sample_rate", RateOf(e), Same);
  Optional(json, "start_seconds", header(e.start), SecondsSinceEpoch);
  Optional(json, "start_time", header(e.start), iso);
  // Only the presence of the frame count matters here, its value is ignored: without one there is
  // no telling how many bytes trail.
  Optional(json, "trailing_bytes", e.frame_count(),
           [&e](std::int64_t) { return std::int64_t{e.trailing_bytes}; });
  json.EndObject();
}

}  // namespace

namespace {

void WriteFileLines(const ScanTable& files, const TextSink& out, Pieces& pieces) {
  // Text columns are padded on the right, numbers on the left, so that digits line up. The
  // widths are those of every file's cells, which are made twice rather than kept.
  constexpr std::array<bool, 9> kRightAligned = {false, true, false, false, true,
                                                 true,  true, true,  false};
  std::array<std::size_t, 9> widths{};
  std::mutex widening;
  // The first pass only measures: the pieces leave their text empty and the sink drops it.
  pieces.Write(
      files.size(), [](std::string_view, std::size_t) {},
      [&](std::size_t first, std::size_t end, std::string&) {
        // Widths are gathered per piece, so that the lock is taken once for up to 1024 files and
        // not for each of them.
        std::array<std::size_t, 9> piece{};
        for (std::size_t i = first; i < end; ++i) {
          const std::array<std::string, 9> row = FileCells(files, i);
          for (std::size_t c = 0; c < piece.size(); ++c)
            piece[c] = std::max(piece[c], row[c].size());
        }
        // Pieces finish in any order on several threads; a maximum comes out the same whatever the
        // order.
        const std::lock_guard lock(widening);
        for (std::size_t c = 0; c < widths.size(); ++c) widths[c] = std::max(widths[c], piece[c]);
      });
  pieces.Write(
      files.size(), [&out](std::string_view text, std::size_t) { out(text); },
      [&](std::size_t first, std::size_t end, std::string& text) {
        for (std::size_t i = first; i < end; ++i) {
          const std::array<std::string, 9> row = FileCells(files, i);
          for (std::size_t c = 0; c < row.size(); ++c) {
            // Both passes must see the same cells. Since the width is the largest size found in
            // the first pass, this unsigned difference cannot wrap: a column of 12 and a cell of 9
            // leave 3 blanks.
            const std::size_t pad = widths[c] - row[c].size();
            if (c > 0) text += "  ";
            if (kRightAligned[c]) text.append(pad, ' ');
            text += row[c];
            // The last column gets no padding, so no line ends in blanks.
            if (!kRightAligned[c] && c + 1 < row.size()) text.append(pad, ' ');
          }
          text += '\n';
        }
      });
}

}  // namespace

void WriteFileLines(const ScanTable& files, const TextSink& out) {
  Pieces pieces;
  WriteFileLines(files, out, pieces);
}

void WriteScanText(const ScanReport& report, const TextSink& out) {
  const ScanTable& files = report.files;
  Pieces pieces;
  // Goes straight to the sink, which is in order because the buffer below is still empty.
  WriteFileLines(files, out, pieces);
  BufferedText text(out);
  if (!report.coverage.empty()) text += "\n";
  for (const Coverage& c : report.coverage) {
    const int d = c.decimals;
    text += "identifier " + std::to_string(c.identifier) + ": " +
            Plural(c.files.size(), "file", "files") + ", " + FormatIsoInstant(c.first_start, d) +
            " to " + FormatIsoInstant(c.last_end, d) + ", span " +
            ClockDuration(Between(c.first_start, c.last_end)) + ", recorded " +
            ClockDuration(c.recorded) + ", " +
            Plural(static_cast<std::size_t>(c.gaps()), "gap", "gaps") + ", " +
            Plural(static_cast<std::size_t>(c.overlaps()), "overlap", "overlaps") + "\n";
    const auto between = [&](std::size_t before, std::size_t after) {
      return "  between " + NameOf(files, before) + " and " + NameOf(files, after);
    };
    // The lines of an identifier are grouped by kind, not merged by time: gaps and overlaps first,
    // then changes, backward starts and cuts.
    for (const Junction& j : c.junctions) {
      text += CoverageLine(KindName(j.kind), Span(j.from, j.to, d) + between(j.before, j.after));
    }
    for (const LayoutChange& change : c.changes) {
      text += CoverageLine("change", FormatIsoInstant(files.facts(change.after).start, d) + "  " +
                                         ChangeText(files, change) +
                                         between(change.before, change.after));
    }
    for (const BackwardStart& back : c.backward_starts) {
      // The file that comes after is the one that starts earlier, so its start goes first: a start
      // at 10:00 followed by one at 09:30 reads as 09:30 to 10:00, half an hour.
      text += CoverageLine("backward",
                           Span(files.facts(back.after).start, files.facts(back.before).start, d) +
                               between(back.before, back.after));
    }
    for (const std::size_t i : c.cut) {
      const FileFacts& f = files.facts(i);
      // The end is read without a check, so a file listed in `cut` must have one.
      text += CoverageLine("cut", FormatIsoInstant(*f.end(), d) + "  " + TrailingBytesText(f) +
                                      " at the end of " + NameOf(files, i));
    }
  }
  const std::size_t refused = files.refused();
  const std::size_t cut = files.with_trailing_bytes();
  text += "\n";
  // For 5 files with 2 refused and 1 cut this reads "5 files: 3 accepted (1 with trailing bytes),
  // 2 refused", followed by the tolerance.
  text += Plural(files.size(), "file", "files") + ": " + std::to_string(files.size() - refused) +
          " accepted" +
          (cut > 0 ? " (" + std::to_string(cut) + " with trailing bytes)" : std::string()) + ", " +
          std::to_string(refused) + " refused; gaps and overlaps beyond " +
          (report.tolerance ? SecondsText(*report.tolerance) + " s"
                            : std::string("one sample interval")) +
          "\n";
}

void WriteScanJson(const ScanReport& report, int indent, const TextSink& out) {
  const ScanTable& files = report.files;
  const std::size_t refused = files.refused();
  Pieces pieces;
  JsonStream json(indent, out);
  // Keys in ascending order, as nlohmann::json keeps them.
  json.BeginObject();
  json.Key("accepted").Number(static_cast<std::uint64_t>(files.size() - refused));
  json.Key("coverage").BeginArray();
  for (const Coverage& c : report.coverage) {
    const auto iso = [&c](Instant t) { return FormatIsoInstant(t, c.decimals); };
    // The start of an item for two neighbouring files. nlohmann::json sorts an object's keys
    // itself, so callers may add theirs in any order, whereas the keys written through json.Key
    // appear in the order of the calls.
    const auto pair = [&](std::size_t before, std::size_t after) {
      return nlohmann::json{{"before", NameOf(files, before)}, {"after", NameOf(files, after)}};
    };
    json.BeginObject();
    // The keys for backward starts, changes and cuts are left out when there are none; gaps and
    // overlaps are written even as empty arrays.
    if (!c.backward_starts.empty()) {
      json.Key("backward_starts").BeginArray();
      for (const BackwardStart& back : c.backward_starts) {
        const Instant earlier = files.facts(back.after).start;
        const Instant later = files.facts(back.before).start;
        nlohmann::json item = pair(back.before, back.after);
        item["after_start"] = iso(earlier);
        item["after_start_seconds"] = SecondsSinceEpoch(earlier);
        item["before_start"] = iso(later);
        item["before_start_seconds"] = SecondsSinceEpoch(later);
        item["seconds"] = Seconds(Between(earlier, later));
        json.Value(item);
      }
      json.EndArray();
    }
    if (!c.changes.empty()) {
      json.Key("changes").BeginArray();
      for (const LayoutChange& change : c.changes) {
        // A change is dated by the start of the first file that has the new layout.
        const Instant at = files.facts(change.after).start;
        nlohmann::json item = pair(change.before, change.after);
        item["kind"] = ChangeName(change.kind);
        item["from"] = ChangeValue(files, change.kind, change.before);
        item["to"] = ChangeValue(files, change.kind, change.after);
        item["time"] = iso(at);
        item["time_seconds"] = SecondsSinceEpoch(at);
        json.Value(item);
      }
      json.EndArray();
    }
    if (!c.cut.empty()) {
      json.Key("cuts").BeginArray();
      for (const std::size_t i : c.cut) {
        const FileFacts& f = files.facts(i);
        json.Value({{"file", NameOf(files, i)},
                    {"end", iso(*f.end())},
                    {"end_seconds", SecondsSinceEpoch(*f.end())},
                    {"trailing_bytes", f.trailing_bytes}});
      }
      json.EndArray();
    }
    json.Key("files").BeginArray();
    // The workers never touch `json`: each builds its values in a stream of its own, and the
    // finished text is taken in on this thread, between BeginArray and EndArray.
    pieces.Write(
        c.files.size(),
        [&json](std::string_view text, std::size_t items) { json.TakeValues(text, items); },
        [&](std::size_t first, std::size_t end, std::string& text) {
          // `first == 0` marks the piece that opens the array; the others continue it.
          JsonStream part =
              json.ValuesOfArray([&text](std::string_view made) { text += made; }, first == 0);
          // c.files holds indexes into the table of files, so k has to be looked up there and is
          // not itself a file's index.
          for (std::size_t k = first; k < end; ++k) part.String(NameOf(files, c.files[k]));
        });
    json.EndArray();
    json.Key("first_start").String(iso(c.first_start));
    json.Key("first_start_seconds").Number(SecondsSinceEpoch(c.first_start));
    json.Key("gap_seconds").Number(Seconds(c.gap_total));
    // Called once for each kind, as other keys stand between "gaps" and "overlaps" in ascending
    // order. Each call goes through all junctions and passes over those of the other kind.
    const auto junctions = [&](const char* key, Junction::Kind kind) {
      json.Key(key).BeginArray();
      for (const Junction& j : c.junctions) {
        if (j.kind != kind) continue;
        nlohmann::json item = pair(j.before, j.after);
        item["start"] = iso(j.from);
        item["start_seconds"] = SecondsSinceEpoch(j.from);
        item["end"] = iso(j.to);
        item["end_seconds"] = SecondsSinceEpoch(j.to);
        item["seconds"] = Seconds(Between(j.from, j.to));
        json.Value(item);
      }
      json.EndArray();
    };
    junctions("gaps", Junction::Kind::kGap);
    json.Key("identifier").Number(std::int64_t{c.identifier});
    json.Key("last_end").String(iso(c.last_end));
    json.Key("last_end_seconds").Number(SecondsSinceEpoch(c.last_end));
    junctions("overlaps", Junction::Kind::kOverlap);
    json.Key("recorded").String(ClockDuration(c.recorded));
    json.Key("recorded_seconds").Number(Seconds(c.recorded));
    json.Key("span").String(ClockDuration(Between(c.first_start, c.last_end)));
    json.Key("span_seconds").Number(Seconds(Between(c.first_start, c.last_end)));
    json.EndObject();
  }
  json.EndArray();
  json.Key("files").BeginArray();
  // Lists the whole table, refused files included, each of which gives its reason.
  pieces.Write(
      files.size(),
      [&json](std::string_view text, std::size_t items) { json.TakeValues(text, items); },
      [&](std::size_t first, std::size_t end, std::string& text) {
        JsonStream part =
            json.ValuesOfArray([&text](std::string_view made) { text += made; }, first == 0);
        for (std::size_t i = first; i < end; ++i) WriteFileJson(files, i, part);
      });
  json.EndArray();
  json.Key("refused").Number(static_cast<std::uint64_t>(refused));
  // Null means that no tolerance was set and one sample interval was the measure, as the text
  // output puts it.
  Optional(json, "tolerance_seconds", report.tolerance, [](Nanos t) { return Seconds(t); });
  json.EndObject();
}

void WriteScanCsv(const ScanReport& report, const TextSink& out) {
  const ScanTable& files = report.files;
  BufferedText csv(out);
  csv += CsvRow({"kind", "identifier", "file", "next_file", "start_time", "start_seconds",
                 "end_time", "end_seconds", "duration_seconds", "recorded_seconds", "sample_rate",
                 "channels", "frames", "files", "accepted", "refused", "reason", "trailing_bytes"});
  // The file rows go to the sink directly, past this buffer. Without the flush the heading row
  // would come out after them.
  csv.Flush();
  Pieces pieces;
  pieces.Write(
      files.size(), [&out](std::string_view text, std::size_t) { out(text); },
      [&](std::size_t first, std::size_t end, std::string& text) {
        for (std::size_t i = first; i < end; ++i) text += FileRow(files, i);
      });
  for (const Coverage& c : report.coverage) {
    const std::string id = std::to_string(c.identifier);
    const auto iso = [&c](Instant t) { return FormatIsoInstant(t, c.decimals); };
    // The files and accepted columns both take the number of files in this coverage, and refused
    // is 0.
    csv += CsvRow({"coverage", id, "", "", iso(c.first_start), SecondsText(c.first_start),
                   iso(c.last_end), SecondsText(c.last_end),
                   ShortestText(Seconds(Between(c.first_start, c.last_end))),
                   SecondsText(c.recorded), "", "", "", std::to_string(c.files.size()),
                   std::to_string(c.files.size()), "0", "", ""});
    for (const Junction& j : c.junctions) {
      csv += CsvRow({KindName(j.kind), id, NameOf(files, j.before), NameOf(files, j.after),
                     iso(j.from), SecondsText(j.from), iso(j.to), SecondsText(j.to),
                     ShortestText(Seconds(Between(j.from, j.to))), "", "", "", "", "", "", "", "",
                     ""});
    }
    for (const LayoutChange& change : c.changes) {
      const FileFacts& after = files.facts(change.after);
      // Only the new value goes into the sample_rate or channels column. A change of identifiers
      // fills neither; the reason column describes old and new for every kind.
      const bool rate = change.kind == LayoutChange::Kind::kRate;
      const bool count = change.kind == LayoutChange::Kind::kChannelCount;
      // The kind column reads "rate_change", "channel_count_change" or
      // "channel_identifiers_change".
      csv += CsvRow(
          {std::string(ChangeName(change.kind)) + "_change", id, NameOf(files, change.before),
           NameOf(files, change.after), iso(after.start), SecondsText(after.start), "", "", "", "",
           rate ? ShortestText(after.sample_rate) : "", count ? std::to_string(after.channels) : "",
           "", "", "", "", ChangeText(files, change), ""});
    }
    for (const BackwardStart& back : c.backward_starts) {
      const Instant earlier = files.facts(back.after).start;
      const Instant later = files.facts(back.before).start;
      // The earlier start goes into the start columns, though it belongs to next_file, so that the
      // duration is not negative.
      csv += CsvRow({"backward_start", id, NameOf(files, back.before), NameOf(files, back.after),
                     iso(earlier), SecondsText(earlier), iso(later), SecondsText(later),
                     ShortestText(Seconds(Between(earlier, later))), "", "", "", "", "", "", "", "",
                     ""});
    }
    for (const std::size_t i : c.cut) {
      const FileFacts& f = files.facts(i);
      // Only the end columns are filled, as a cut is a point in time and not a stretch.
      csv += CsvRow({"cut", id, NameOf(files, i), "", "", "", iso(*f.end()), SecondsText(*f.end()),
                     "", "", "", "", std::to_string(f.frames), "", "", "", "",
                     std::to_string(f.trailing_bytes)});
    }
  }
  const std::size_t refused = files.refused();
  csv +=
      CsvRow({"total", "", "", "", "", "", "", "", "", "", "", "", "", std::to_string(files.size()),
              std::to_string(files.size() - refused), std::to_string(refused), "", ""});
}

}  // namespace varlo::lib
