/*
 * Turns an opened AGE file into a FileInfo and renders that as an indented text block or a JSON
 * object. InspectFile and InspectInput both go through Inspect, which opens the file, works out a
 * refusal, counts the frames of a stream and only then has DescribeFile copy the values. InfoText
 * and InfoJson work from the FileInfo alone, and share Duration and SpanOf so that both forms give
 * the same figures. When the header could not be read, both stop early, as the remaining fields
 * hold only defaults.
 */
#include "lib/header_info.hpp"

#include <cstdio>

#include "age/translate.hpp"
#include "common/text_format.hpp"
#include "convert/age_file.hpp"
#include "lib/inputs.hpp"
#include "lib/number_text.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {

std::string Latin1ToUtf8(std::string_view raw, bool escape_controls) {
  std::string text;
  for (const char c : raw) {
    // Where char is signed, a byte such as 0xE9 would be negative, pass the `< 0x20` test and be
    // escaped as a control character.
    const auto byte = static_cast<unsigned char>(c);
    if (escape_controls && (byte < 0x20 || byte == 0x7F)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else if (byte < 0x80) {
      text += c;
    } else {
      // Two bytes cover the whole upper half: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

namespace {

// The name is padded to 15 columns after two blanks, so values line up at column 18. A name of 15
// characters or more would touch its value.
std::string Field(const char* name, const std::string& value) {
  char label[32];
  std::snprintf(label, sizeof label, "  %-15s", name);
  return label + value + "\n";
}

std::string ChannelTable(const std::vector<ChannelInfo>& channels) {
  std::string table = "  channel  gain code  gain  identifier  pos scale     neg scale\n";
  for (const ChannelInfo& c : channels) {
    char line[160];
    // The widths repeat those of the heading above, so change both together. The ShortestText
    // temporaries live until the call ends, which keeps their c_str() pointers valid.
    std::snprintf(line, sizeof line, "  %7d  %9u  %4d  %10u  %-12s  %s\n", c.channel, c.gain_code,
                  static_cast<int>(c.gain), static_cast<unsigned>(c.identifier),
                  ShortestText(c.pos_scale).c_str(), ShortestText(c.neg_scale).c_str());
    table += line;
  }
  return table;
}

std::string FormatText(const FileInfo& info) {
  return info.float_samples ? "float" : "int24";
}

// The tests ask whether a value is present, not whether it is zero: no frames at 250 Hz is a
// duration of 0, and 1000 frames are 4 seconds.
std::optional<double> Duration(const FileInfo& info) {
  if (!info.frames || !info.sample_rate) return std::nullopt;
  return static_cast<double>(*info.frames) / *info.sample_rate;
}

// The start and end of the recording, exact.
struct Span {
  Instant start;
  Instant end;
  int decimals = 3;
};

// Works from the period of the interval code, not from sample_rate as Duration does, so either can
// be absent without the other and callers test each.
std::optional<Span> SpanOf(const FileInfo& info) {
  const std::optional<Nanos> period = FramePeriod(info.interval_code);
  if (!info.frames || !period) return std::nullopt;
  const Instant start{info.start_seconds, 0};
  return Span{start, FrameTime(start, *info.frames, *period), ListingDecimals(*period)};
}

}  // namespace

namespace {

// The file opened at `open_path`, described under `path`.
FileInfo Inspect(const std::string& path, const std::string& open_path,
                 convert::OpenOptions options = {}) {
  AgeFile file = AgeFile::Open(open_path, std::move(options));
  std::optional<std::string> refusal;
  // Checks the path that is opened, not the one shown. A file can open and still be refused for
  // its path; its header is described all the same.
  if (const InputStatus status = InputStatusOf(open_path, file); !status.ok())
    refusal = status.message;
  // A pipe or device is read once, to its end, for its frame count.
  std::string stream_error;
  // Must run before DescribeFile, which copies the frame count. A failure here replaces a refusal
  // found above.
  if (file.streaming() && file.ok() && !file.CountStreamFrames(stream_error)) {
    refusal = "the stream could not be read to its end: " + stream_error;
  }
  FileInfo info = DescribeFile(path, file);
  info.refusal = refusal;
  return info;
}

}  // namespace

FileInfo InspectFile(const std::string& path, convert::OpenOptions options) {
  return Inspect(path, path, std::move(options));
}

// The result keeps the name as typed, "-" included, while ReaderPath supplies the path to open.
FileInfo InspectInput(const std::string& input) {
  return Inspect(input, ReaderPath(input));
}

// Leaves `refusal` unset, so a caller that wants InfoText or InfoJson to report one has to fill it
// in, as Inspect does.
FileInfo DescribeFile(const std::string& path, const AgeFile& file) {
  FileInfo info;
  info.path = path;
  info.streamed = file.streaming();
  info.file_size = file.file_size();
  if (!file.header_read()) return info;

  info.header_read = true;
  info.start_seconds = file.start_seconds();
  info.record_start_time = file.record_start_time();
  // Derived from the full start seconds, not from the 32-bit value stored in the record.
  info.record_start_rule = age::StoredStartRuleOf(info.start_seconds);
  info.interval_code = file.interval_code();
  info.sample_rate = file.sample_rate();
  info.channel_count = file.channel_count();
  info.sample_format = file.sample_format();
  info.float_samples = file.float_samples();
  info.identifier = file.identifier();
  info.free_text = file.free_text();
  for (const convert::ChannelInfo& c : file.channels()) {
    // Filled by position in the member order of ChannelInfo. Swapping its two float scales there
    // would still compile and exchange the values here.
    info.channels.push_back(
        {c.number, c.gain_code, c.gain, c.identifier, c.pos_scale, c.neg_scale});
  }
  info.frames = file.frames();
  info.trailing_bytes = file.trailing_bytes();
  return info;
}

// A value that is not known mostly loses its line here, where InfoJson writes null; the sample
// rate says "unknown" instead.
std::string InfoText(const FileInfo& info) {
  std::string text = text::EscapedName(info.path) + "\n";
  if (info.refusal) text += Field("refused", *info.refusal);
  if (!info.header_read) return text;

  text += Field("start time", FormatIsoInstant({info.start_seconds, 0}, 0));
  if (info.record_start_rule != age::StoredStartRule::kExact) {
    text += Field("record start", std::to_string(info.record_start_time) + " = " +
                                      FormatIsoInstant({info.record_start_time, 0}, 0) + ": " +
                                      age::StoredStartRuleText(info.record_start_rule));
  }
  const std::string code = "interval code " + std::to_string(info.interval_code);
  text +=
      Field("sample rate", info.sample_rate ? ShortestText(*info.sample_rate) + " Hz (" + code + ")"
                                            : "unknown (" + code + ")");
  text += Field("channels", std::to_string(info.channel_count));
  char format[64];
  std::snprintf(format, sizeof format, "%s (format byte 0x%02X)", FormatText(info).c_str(),
                static_cast<unsigned>(info.sample_format));
  text += Field("sample format", format);
  text += Field("identifier", std::to_string(info.identifier));
  // Escaped because a raw newline or terminal control in the text would break the one-line field.
  text += Field("free text", Latin1ToUtf8(info.free_text, true));
  if (info.file_size) {
    text += Field("file size", std::to_string(*info.file_size) + " bytes" +
                                   (info.streamed ? " (read as a stream)" : ""));
  }
  if (info.frames) {
    std::string frames = std::to_string(*info.frames);
    if (info.trailing_bytes != 0) {
      frames += " (" + std::to_string(info.trailing_bytes) + " trailing bytes ignored)";
    }
    text += Field("frames", frames);
  }
  if (const auto duration = Duration(info))
    text += Field("duration", ShortestText(*duration) + " s");
  if (const auto span = SpanOf(info)) {
    text += Field("duration h:m:s", ClockDuration(Between(span->start, span->end)));
    text += Field("end time", FormatIsoInstant(span->end, span->decimals));
  }
  if (!info.channels.empty()) text += ChannelTable(info.channels);
  return text;
}

// Without a header the object ends after `file_size`, so a reader must expect the later keys to be
// absent, not null.
nlohmann::json InfoJson(const FileInfo& info) {
  nlohmann::json json;
  json["file"] = text::EscapedName(info.path);
  json["accepted"] = !info.refusal.has_value();
  json["reason"] = info.refusal ? nlohmann::json(*info.refusal) : nlohmann::json(nullptr);
  json["file_size"] = info.file_size ? nlohmann::json(*info.file_size) : nlohmann::json(nullptr);
  if (!info.header_read) return json;

  json["start_time"] = FormatIsoInstant({info.start_seconds, 0}, 0);
  json["record_start_time"] = info.record_start_time;
  json["record_start_rule"] = age::StoredStartRuleText(info.record_start_rule);
  json["interval_code"] = info.interval_code;
  json["sample_rate"] =
      info.sample_rate ? nlohmann::json(*info.sample_rate) : nlohmann::json(nullptr);
  json["channel_count"] = info.channel_count;
  json["sample_format"] = FormatText(info);
  json["sample_format_byte"] = info.sample_format;
  json["identifier"] = info.identifier;
  // Control characters stay as they are, since the JSON library escapes them when writing;
  // escaping here too would double the backslashes.
  json["free_text"] = Latin1ToUtf8(info.free_text, false);
  json["frames"] = info.frames ? nlohmann::json(*info.frames) : nlohmann::json(nullptr);
  const auto duration = Duration(info);
  json["duration_seconds"] = duration ? nlohmann::json(*duration) : nlohmann::json(nullptr);
  const auto span = SpanOf(info);
  json["duration"] = span ? nlohmann::json(ClockDuration(Between(span->start, span->end)))
                          : nlohmann::json(nullptr);
  json["end_time"] =
      span ? nlohmann::json(FormatIsoInstant(span->end, span->decimals)) : nlohmann::json(nullptr);
  json["trailing_bytes"] = info.trailing_bytes;
  // Starts as an array so that a file without channels gives [] and not null.
  nlohmann::json channels = nlohmann::json::array();
  for (const ChannelInfo& c : info.channels) {
    // A float stored directly would be widened to double, and 0.1f would print as
    // 0.10000000149011612; the scales go through ReadableDouble instead.
    channels.push_back({{"channel", c.channel},
                        {"gain_code", c.gain_code},
                        {"gain", c.gain},
                        {"identifier", c.identifier},
                        {"pos_scale", ReadableDouble(c.pos_scale)},
                        {"neg_scale", ReadableDouble(c.neg_scale)}});
  }
  json["channels"] = std::move(channels);
  return json;
}

}  // namespace varlo::lib
