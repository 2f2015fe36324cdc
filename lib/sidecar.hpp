// The JSON sidecar, <output>.json: what `varlo info --json` says of the input, and beside it
// what the output holds of it: the selection (channels, first frame, frames, the true start
// of its first frame), the exact rate, and for WAV the whole rate its header holds and the
// factor its values carry; and what it was made from (made_from.hpp), by which a later run
// judges a record, whose own bytes are the host's.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "lib/header_info.hpp"
#include "lib/record_writers.hpp"
#include "lib/recording_facts.hpp"

namespace varlo::lib {

nlohmann::json SidecarJson(const FileInfo& input, const RecordingFacts& facts,
                           std::int64_t frames_stored, const std::string& output,
                           OutputFormat format, const WriterSettings& settings);

// "<output>.json".
std::string SidecarPath(const std::string& output);

}  // namespace varlo::lib
