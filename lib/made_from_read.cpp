// Reading back what an output says it was made from: CSV and HDF5 hold it themselves, a
// record and a WAV file in their sidecar, since their bytes name no input (a file and the
// same bytes from the standard input give the very same output). Only the few bytes that
// hold it are read, and the length of a record and of a WAV file is checked against what
// they give, so that judging an output costs about what reading an input's header does.
#include <array>
#include <fstream>

#include "bytes/le_bytes.hpp"
#include "common/text_format.hpp"
#include "lib/format_writers.hpp"
#include "lib/made_from.hpp"
#include "lib/sidecar.hpp"
#include "record/record_header.hpp"

namespace varlo::lib {
namespace {

constexpr char kSaysNothing[] =
    "it does not say what it was made from (an older varlo's output, or another program's)";

// CSV: the "# made_from: " lines among the comments before the header row, read in pieces
// until the first line that is no comment. A comment line longer than any this writer
// makes ends the search.
std::optional<std::string> CsvText(const std::string& path) {
  constexpr std::size_t kPiece = 16384;
  constexpr std::size_t kLongestLine = std::size_t{1} << 20;
  std::ifstream in(path, std::ios::binary);
  std::string pending;  // the start of a line not yet ended
  std::string text;
  bool found = false;
  while (pending.size() <= kLongestLine) {
    const std::size_t had = pending.size();
    pending.resize(had + kPiece);
    in.read(pending.data() + had, static_cast<std::streamsize>(kPiece));
    pending.resize(had + static_cast<std::size_t>(in.gcount()));
    if (pending.size() == had) break;
    std::size_t line_start = 0;
    for (std::size_t end; (end = pending.find('\n', line_start)) != std::string::npos;
         line_start = end + 1) {
      const std::string_view line(pending.data() + line_start, end - line_start);
      if (line.empty() || line[0] != '#') return found ? std::optional(text) : std::nullopt;
      const std::string_view prefix = kCsvMadeFromPrefix;
      if (line.substr(0, prefix.size()) != prefix) continue;
      text += (found ? "\n" : "") + std::string(line.substr(prefix.size()));
      found = true;
    }
    pending.erase(0, line_start);
  }
  return std::nullopt;
}

// WAV: its RIFF chunks up to the data, for the form's size, which a whole file gives
// exactly (an RF64 file in its ds64 chunk). Empty when it does; else why not.
constexpr std::size_t kRiffHeader = 12;  // "RIFF" or "RF64", the size, "WAVE"
constexpr std::size_t kFormSizeOffset = 4;
constexpr std::size_t kChunkHeader = 8;  // the id, then the payload's size

std::string WavLengthProblem(const std::string& path, std::int64_t size) {
  std::ifstream in(path, std::ios::binary);
  std::array<std::uint8_t, kRiffHeader> riff{};
  const auto bytes = [](std::array<std::uint8_t, kRiffHeader>& a, std::size_t at) {
    return std::string_view(reinterpret_cast<const char*>(a.data()) + at, 4);
  };
  if (!in.read(reinterpret_cast<char*>(riff.data()), riff.size()) ||
      (bytes(riff, 0) != "RIFF" && bytes(riff, 0) != "RF64") || bytes(riff, 8) != "WAVE") {
    return "it is not a WAV file";
  }
  std::uint64_t form = load_u32_le(riff.data() + kFormSizeOffset);
  if (bytes(riff, 0) == "RF64") {
    // ds64 comes first, its payload beginning with the form's size.
    std::array<std::uint8_t, kChunkHeader + 8> ds64{};
    if (!in.read(reinterpret_cast<char*>(ds64.data()), ds64.size()) ||
        std::string_view(reinterpret_cast<const char*>(ds64.data()), 4) != "ds64") {
      return "it is an RF64 file without its ds64 chunk";
    }
    form = load_u64_le(ds64.data() + kChunkHeader);
  }
  if (form + kChunkHeader == static_cast<std::uint64_t>(size)) return {};
  return "it is not the length its header gives (" + std::to_string(size) + " bytes, not " +
         std::to_string(form + kChunkHeader) + ")";
}

// The record and WAV: what their sidecar says, with the sidecar itself.
std::optional<MadeFrom> SidecarMadeFrom(const std::string& path, nlohmann::json& json,
                                        std::string& why) {
  std::ifstream in(SidecarPath(path), std::ios::binary);
  json = nlohmann::json::parse(in, nullptr, false);
  std::optional<MadeFrom> made_from;
  if (json.is_object() && json.contains("made_from")) made_from = MadeFromOfJson(json["made_from"]);
  if (!made_from) why = "its sidecar does not say what it was made from";
  return made_from;
}

// A record's length: its header, and the frames and channels its sidecar gives.
std::string RecLengthProblem(const nlohmann::json& json, std::int64_t size) {
  const nlohmann::json& selection = json.value("selection", nlohmann::json());
  const std::int64_t frames = selection.is_object() && selection.contains("frames") &&
                                      selection["frames"].is_number_integer()
                                  ? selection["frames"].get<std::int64_t>()
                                  : -1;
  const std::int64_t channels =
      selection.is_object() && selection.contains("channels") && selection["channels"].is_array()
          ? static_cast<std::int64_t>(selection["channels"].size())
          : -1;
  const std::int64_t expected =
      static_cast<std::int64_t>(record::kHeaderSize) + frames * channels * 4;
  if (frames >= 0 && channels >= 0 && expected == size) return {};
  return "it is not the length its sidecar gives (" + std::to_string(size) + " bytes, not " +
         std::to_string(expected) + ")";
}

}  // namespace

std::optional<MadeFrom> ReadMadeFrom(const std::string& output, OutputFormat format,
                                     std::int64_t size, std::string& why) {
  std::optional<std::string> text;
  switch (format) {
    case OutputFormat::kRec:
    case OutputFormat::kWav: {
      nlohmann::json sidecar;
      std::optional<MadeFrom> made_from = SidecarMadeFrom(output, sidecar, why);
      if (!made_from) return std::nullopt;
      why = format == OutputFormat::kRec ? RecLengthProblem(sidecar, size)
                                         : WavLengthProblem(output, size);
      if (!why.empty()) return std::nullopt;
      return made_from;
    }
    case OutputFormat::kCsv:
      text = CsvText(output);
      break;
    case OutputFormat::kH5:
      text = H5RootText(output, kH5MadeFromAttribute, why);
      if (!text && why.empty()) why = kSaysNothing;
      if (!text) return std::nullopt;
      break;
  }
  std::optional<MadeFrom> made_from;
  if (text) made_from = ParseMadeFrom(*text);
  if (!made_from) why = kSaysNothing;
  return made_from;
}

}  // namespace varlo::lib
