/*
 * Builds the sidecar's JSON in memory: it takes the object InfoJson gives for the input and adds
 * the keys that describe the output. Nothing is written to disk here.
 */
#include "lib/sidecar.hpp"

#include <optional>

#include "common/text_format.hpp"
#include "lib/made_from.hpp"
#include "lib/number_text.hpp"

namespace varlo::lib {

std::string SidecarPath(const std::string& output) {
  return output + ".json";
}

nlohmann::json SidecarJson(const FileInfo& input, const RecordingFacts& facts,
                           std::int64_t frames_stored, const std::string& output,
                           OutputFormat format, const WriterSettings& settings) {
  nlohmann::json json = InfoJson(input);
  json["output"] = text::EscapedName(output);
  json["format"] = FormatName(format);
  json["sample_rate_exact"] = facts.sample_rate;
  nlohmann::json channels = nlohmann::json::array();
  for (const ChannelFacts& c : facts.channels) {
    channels.push_back(
        {{"channel", c.info.number}, {"identifier", c.info.identifier}, {"column", c.column}});
  }
  // The frame count is the caller's frames_stored, not a figure taken from the facts. The start is
  // given both as text and as whole seconds with a nanosecond part.
  nlohmann::json selection = {
      {"selected", facts.selected},
      {"channels", std::move(channels)},
      {"first_frame", facts.first_frame},
      {"frames", frames_stored},
      {"start_time", FormatIsoInstant(facts.start, facts.time_decimals())},
      {"start_seconds", facts.start.seconds},
      {"start_subsecond_ns", facts.start.nanoseconds},
  };
  // Without a single nanosecond count for the start, the key stays and holds null; start_seconds
  // and start_subsecond_ns still carry the time.
  const std::optional<std::int64_t> ns = EpochNanoseconds(facts.start);
  selection["start_ns"] = ns ? nlohmann::json(*ns) : nlohmann::json(nullptr);
  json["selection"] = std::move(selection);
  // When the facts' text does not parse, the key is left out rather than set to null.
  if (const std::optional<MadeFrom> made_from = ParseMadeFrom(facts.made_from)) {
    json["made_from"] = MadeFromJson(*made_from);
  }
  if (format == OutputFormat::kWav) {
    json["wav"] = {{"stored_sample_rate", WavSampleRate(facts.sample_rate)},
                   {"sample_rate_exact", facts.sample_rate},
                   {"sample", WavSampleName(settings.wav_sample)},
                   {"normalize_factor", settings.scale}};
  }
  return json;
}

}  // namespace varlo::lib
