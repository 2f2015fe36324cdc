#include "lib/scan_report.hpp"

#include <algorithm>
#include <array>

#include "common/text_format.hpp"
#include "lib/number_text.hpp"

namespace varlo::lib {
namespace {

constexpr char kNone[] = "-";

// The file's path as every output shows names: escaped, so that one holding a line break or
// bytes that are not UTF-8 keeps to its line and its field and stays distinct from others.
std::string NameOf(const ScanEntry& e) {
  return text::EscapedName(e.path);
}

std::string Plural(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Bytes after the last whole frame: a file cut inside a frame, which the plug-in reads up to
// its last whole frame.
bool HasTrailingBytes(const ScanEntry& e) {
  return e.frames && e.trailing_bytes > 0;
}

std::string TrailingNote(const ScanEntry& e) {
  if (!HasTrailingBytes(e)) return {};
  return ", " +
         Plural(static_cast<std::size_t>(e.trailing_bytes), "trailing byte", "trailing bytes") +
         " ignored";
}

nlohmann::json TrailingBytesJson(const ScanEntry& e) {
  return e.frames ? nlohmann::json(e.trailing_bytes) : nlohmann::json(nullptr);
}

std::string TrailingBytesCell(const ScanEntry& e) {
  return e.frames ? std::to_string(e.trailing_bytes) : std::string();
}

// The cells of one file line; "-" where the header or the size gives nothing.
std::array<std::string, 9> FileCells(const ScanEntry& e) {
  const auto end = e.end();
  return {NameOf(e),
          e.header_read ? std::to_string(e.identifier) : kNone,
          e.header_read ? FormatIsoInstant(e.start, e.decimals()) : kNone,
          end ? FormatIsoInstant(*end, e.decimals()) : kNone,
          e.sample_rate ? ShortestText(*e.sample_rate) + " Hz" : kNone,
          e.header_read ? std::to_string(e.channels) + " ch" : kNone,
          e.frames ? std::to_string(*e.frames) + " frames" : kNone,
          end ? ClockDuration(Between(e.start, *end)) : kNone,
          e.accepted ? "ok" + TrailingNote(e) : "refused: " + e.reason};
}

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string CsvRow(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += CsvField(fields[i]);
  }
  return row + "\n";
}

std::string SecondsText(LongNanos length) {
  return ShortestText(Seconds(length));
}

std::string SecondsText(Instant moment) {
  return ShortestText(SecondsSinceEpoch(moment));
}

nlohmann::json Optional(const auto& value, const auto& make) {
  return value ? nlohmann::json(make(*value)) : nlohmann::json(nullptr);
}

const char* KindName(Junction::Kind kind) {
  return kind == Junction::Kind::kGap ? "gap" : "overlap";
}

}  // namespace

std::size_t ScanReport::refused() const {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(),
                                                [](const ScanEntry& e) { return !e.accepted; }));
}

std::size_t ScanReport::with_trailing_bytes() const {
  return static_cast<std::size_t>(
      std::count_if(entries.begin(), entries.end(),
                    [](const ScanEntry& e) { return e.accepted && HasTrailingBytes(e); }));
}

std::string FileLines(const std::vector<ScanEntry>& entries) {
  // Text columns are padded on the right, numbers on the left, so that digits line up.
  constexpr std::array<bool, 9> kRightAligned = {false, true, false, false, true,
                                                 true,  true, true,  false};
  std::vector<std::array<std::string, 9>> rows;
  rows.reserve(entries.size());
  std::array<std::size_t, 9> widths{};
  for (const ScanEntry& e : entries) {
    rows.push_back(FileCells(e));
    for (std::size_t c = 0; c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], rows.back()[c].size());
    }
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string pad(widths[c] - row[c].size(), ' ');
      if (c > 0) line += "  ";
      line += kRightAligned[c] ? pad + row[c] : row[c] + (c + 1 < row.size() ? pad : "");
    }
    text += line + "\n";
  }
  return text;
}

std::string ScanText(const ScanReport& report) {
  const std::vector<ScanEntry>& entries = report.entries;
  std::string text = FileLines(entries);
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
    for (const Junction& j : c.junctions) {
      char kind[16];
      std::snprintf(kind, sizeof kind, "  %-8s ", KindName(j.kind));
      text += kind + FormatIsoInstant(j.from, d) + " to " + FormatIsoInstant(j.to, d) + "  " +
              ClockDuration(Between(j.from, j.to)) + "  between " + NameOf(entries[j.before]) +
              " and " + NameOf(entries[j.after]) + "\n";
    }
  }
  const std::size_t refused = report.refused();
  const std::size_t cut = report.with_trailing_bytes();
  text += '\n';
  text += Plural(entries.size(), "file", "files") + ": " +
          std::to_string(entries.size() - refused) + " accepted" +
          (cut > 0 ? " (" + std::to_string(cut) + " with trailing bytes)" : std::string()) + ", " +
          std::to_string(refused) + " refused; gaps and overlaps beyond " +
          (report.tolerance ? SecondsText(*report.tolerance) + " s"
                            : std::string("one sample interval")) +
          "\n";
  return text;
}

nlohmann::json ScanJson(const ScanReport& report) {
  const std::vector<ScanEntry>& entries = report.entries;
  nlohmann::json files = nlohmann::json::array();
  for (const ScanEntry& e : entries) {
    const int d = e.decimals();
    const bool h = e.header_read;
    const auto iso = [d](Instant t) { return FormatIsoInstant(t, d); };
    const auto seconds = [](Instant t) { return SecondsSinceEpoch(t); };
    files.push_back({
        {"file", NameOf(e)},
        {"accepted", e.accepted},
        {"reason", e.accepted ? nlohmann::json(nullptr) : nlohmann::json(e.reason)},
        {"identifier", h ? nlohmann::json(e.identifier) : nlohmann::json(nullptr)},
        {"start_time", h ? nlohmann::json(iso(e.start)) : nlohmann::json(nullptr)},
        {"start_seconds", h ? nlohmann::json(SecondsSinceEpoch(e.start)) : nlohmann::json(nullptr)},
        {"end_time", Optional(e.end(), iso)},
        {"end_seconds", Optional(e.end(), seconds)},
        {"sample_rate", Optional(e.sample_rate, [](double r) { return r; })},
        {"channel_count", h ? nlohmann::json(e.channels) : nlohmann::json(nullptr)},
        {"frames", Optional(e.frames, [](std::int64_t f) { return f; })},
        {"duration",
         Optional(e.end(), [&e](Instant t) { return ClockDuration(Between(e.start, t)); })},
        {"duration_seconds",
         Optional(e.end(), [&e](Instant t) { return Seconds(Between(e.start, t)); })},
        {"trailing_bytes", TrailingBytesJson(e)},
    });
  }
  nlohmann::json coverage = nlohmann::json::array();
  for (const Coverage& c : report.coverage) {
    const auto iso = [&c](Instant t) { return FormatIsoInstant(t, c.decimals); };
    nlohmann::json item = {
        {"identifier", c.identifier},
        {"files", nlohmann::json::array()},
        {"first_start", iso(c.first_start)},
        {"first_start_seconds", SecondsSinceEpoch(c.first_start)},
        {"last_end", iso(c.last_end)},
        {"last_end_seconds", SecondsSinceEpoch(c.last_end)},
        {"span", ClockDuration(Between(c.first_start, c.last_end))},
        {"span_seconds", Seconds(Between(c.first_start, c.last_end))},
        {"recorded", ClockDuration(c.recorded)},
        {"recorded_seconds", Seconds(c.recorded)},
        {"gap_seconds", Seconds(c.gap_total)},
        {"gaps", nlohmann::json::array()},
        {"overlaps", nlohmann::json::array()},
    };
    for (const std::size_t i : c.files) item["files"].push_back(NameOf(entries[i]));
    for (const Junction& j : c.junctions) {
      item[j.kind == Junction::Kind::kGap ? "gaps" : "overlaps"].push_back({
          {"before", NameOf(entries[j.before])},
          {"after", NameOf(entries[j.after])},
          {"start", iso(j.from)},
          {"start_seconds", SecondsSinceEpoch(j.from)},
          {"end", iso(j.to)},
          {"end_seconds", SecondsSinceEpoch(j.to)},
          {"seconds", Seconds(Between(j.from, j.to))},
      });
    }
    coverage.push_back(std::move(item));
  }
  const std::size_t refused = report.refused();
  return {{"files", std::move(files)},
          {"coverage", std::move(coverage)},
          {"accepted", entries.size() - refused},
          {"refused", refused},
          {"tolerance_seconds", Optional(report.tolerance, [](Nanos t) { return Seconds(t); })}};
}

std::string ScanCsv(const ScanReport& report) {
  const std::vector<ScanEntry>& entries = report.entries;
  std::string csv =
      CsvRow({"kind", "identifier", "file", "next_file", "start_time", "start_seconds", "end_time",
              "end_seconds", "duration_seconds", "recorded_seconds", "sample_rate", "channels",
              "frames", "files", "accepted", "refused", "reason", "trailing_bytes"});
  for (const ScanEntry& e : entries) {
    const auto end = e.end();
    const bool h = e.header_read;
    csv += CsvRow({"file", h ? std::to_string(e.identifier) : "", NameOf(e), "",
                   h ? FormatIsoInstant(e.start, e.decimals()) : "", h ? SecondsText(e.start) : "",
                   end ? FormatIsoInstant(*end, e.decimals()) : "", end ? SecondsText(*end) : "",
                   end ? ShortestText(Seconds(Between(e.start, *end))) : "", "",
                   e.sample_rate ? ShortestText(*e.sample_rate) : "",
                   h ? std::to_string(e.channels) : "", e.frames ? std::to_string(*e.frames) : "",
                   "1", e.accepted ? "1" : "0", e.accepted ? "0" : "1", e.accepted ? "" : e.reason,
                   TrailingBytesCell(e)});
  }
  for (const Coverage& c : report.coverage) {
    const std::string id = std::to_string(c.identifier);
    csv +=
        CsvRow({"coverage", id, "", "", FormatIsoInstant(c.first_start, c.decimals),
                SecondsText(c.first_start), FormatIsoInstant(c.last_end, c.decimals),
                SecondsText(c.last_end), ShortestText(Seconds(Between(c.first_start, c.last_end))),
                SecondsText(c.recorded), "", "", "", std::to_string(c.files.size()),
                std::to_string(c.files.size()), "0", "", ""});
    for (const Junction& j : c.junctions) {
      csv += CsvRow({KindName(j.kind), id, NameOf(entries[j.before]), NameOf(entries[j.after]),
                     FormatIsoInstant(j.from, c.decimals), SecondsText(j.from),
                     FormatIsoInstant(j.to, c.decimals), SecondsText(j.to),
                     ShortestText(Seconds(Between(j.from, j.to))), "", "", "", "", "", "", "", "",
                     ""});
    }
  }
  const std::size_t refused = report.refused();
  csv += CsvRow({"total", "", "", "", "", "", "", "", "", "", "", "", "",
                 std::to_string(entries.size()), std::to_string(entries.size() - refused),
                 std::to_string(refused), "", ""});
  return csv;
}

}  // namespace varlo::lib
