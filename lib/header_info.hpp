// What `varlo info` shows of a file: its header decoded for a person, the frames and
// duration its size gives, and, for a file the plug-in refuses, why.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "age/translate.hpp"
#include "convert/age_file.hpp"

namespace varlo::lib {

struct ChannelInfo {
  int channel = 0;  // from 1
  unsigned gain_code = 0;
  std::int32_t gain = 0;
  std::uint16_t identifier = 0;
  float pos_scale = 0;
  float neg_scale = 0;
};

struct FileInfo {
  std::string path;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> refusal;  // the plug-in's reason for refusing the file
  bool header_read = false;
  bool streamed = false;  // a pipe or device, read to its end

  // Only meaningful when header_read.
  std::int64_t start_seconds = 0;      // the recording's start in UTC, not wrapped
  std::int32_t record_start_time = 0;  // what the record's 32-bit StartTime holds
  age::StoredStartRule record_start_rule = age::StoredStartRule::kExact;
  int interval_code = 0;
  std::optional<double> sample_rate;  // samples per second
  int channel_count = 0;
  std::uint8_t sample_format = 0;
  bool float_samples = false;
  std::uint16_t identifier = 0;
  std::string free_text;               // the raw bytes without trailing blanks and NULs
  std::vector<ChannelInfo> channels;   // the blocks the channel count names, at most 16
  std::optional<std::int64_t> frames;  // when the channel count allows counting them
  std::int64_t trailing_bytes = 0;     // after the last whole frame
};

// `options`: how the file is opened, as a front-end that answers signals itself asks.
FileInfo InspectFile(const std::string& path, convert::OpenOptions options = {});
// The same for an input of the command line, where "-" is the standard input.
FileInfo InspectInput(const std::string& input);
// The same for a file the reader has open (a stream counted to its end, or with its frames
// known from the conversion).
FileInfo DescribeFile(const std::string& path, const AgeFile& file);

// The recorder writes 8-bit text; Latin-1 maps every byte to a character, so nothing is
// lost on the way to UTF-8. Control characters become \xNN when a person reads them.
std::string Latin1ToUtf8(std::string_view raw, bool escape_controls);

// An indented block for a person, ending in a newline.
std::string InfoText(const FileInfo& info);
nlohmann::json InfoJson(const FileInfo& info);

}  // namespace varlo::lib
