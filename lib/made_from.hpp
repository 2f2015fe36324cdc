// What an output was made from: every input with its size and modification time, and the
// options that shape what the output holds. CSV and HDF5, which name their source already,
// store it in the output itself (`# made_from:` comment lines; the root's `made_from`
// attribute); the record and WAV, whose bytes name no input (the host's record, the audio),
// keep it in their sidecar. So a later run with --skip-existing decides from the output
// whether it is up to date.
//
// As text, one fact a line:
//   options format=h5 per=day gaps=fill
//   input 4096 1714564800123456789 st1011/a.dat
// the input's size in bytes, its modification time in nanoseconds since 1970, and its path
// as given, as every output shows names (text::EscapedName), so that a line never breaks.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/convert_command.hpp"

namespace varlo::lib {

// Where each format keeps it.
inline constexpr char kH5MadeFromAttribute[] = "made_from";    // a text of the root group
inline constexpr char kWavMadeFromId[] = "IVMF";               // an INFO text
inline constexpr char kCsvMadeFromPrefix[] = "# made_from: ";  // one comment line per line

struct InputStamp {
  std::string path;  // as every output shows it
  std::int64_t size = 0;
  std::int64_t mtime_ns = 0;

  friend bool operator==(const InputStamp&, const InputStamp&) = default;
};

// The stamp of the input `path`, read at `open_path`; nullopt for one that cannot be looked
// at (the reader then says why) and for a stream, which has neither size nor time.
std::optional<InputStamp> StampOf(const std::string& path, const std::string& open_path);

struct MadeFrom {
  std::string options;
  std::vector<InputStamp> inputs;  // in the output's order
};

// The options that change what an output holds, in one order: two runs that would store
// different frames or values differ here.
std::string OptionsText(const ConvertOptions& options);

std::string MadeFromText(const MadeFrom& made_from);
// nullopt for a text that is not one MadeFromText writes.
std::optional<MadeFrom> ParseMadeFrom(std::string_view text);
// The sidecar's `made_from`: {"options": ..., "inputs": [{"file", "size", "mtime_ns"}]}.
nlohmann::json MadeFromJson(const MadeFrom& made_from);
std::optional<MadeFrom> MadeFromOfJson(const nlohmann::json& json);

// What the output of `format` at `output` (a regular file of `size` bytes) says it was made
// from: nullopt, with why in `why`, when it says nothing that can be read, or when it is
// not the length its own facts give (a WAV's RIFF size, a record's sidecar).
std::optional<MadeFrom> ReadMadeFrom(const std::string& output, OutputFormat format,
                                     std::int64_t size, std::string& why);

// What --skip-existing finds at an output's name.
struct ExistingOutput {
  enum class State {
    kMissing,   // nothing: the output is made
    kUpToDate,  // made from these inputs with these options: skipped
    kStale,     // something else: left alone, or made again with --force
  };
  State state = State::kMissing;
  std::string reason;  // why it is stale: "its input a.dat changed since it was made"
};

// Judges the output at `output` against what this run would make it from. Nothing under the
// name is opened unless it is a regular file; a link is stale, never followed.
ExistingOutput JudgeExisting(const std::string& output, const ConvertOptions& options,
                             const MadeFrom& wanted);

}  // namespace varlo::lib
