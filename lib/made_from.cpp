/*
 * Decides whether an output already on disk can stay or must be made again. A MadeFrom holds the
 * options as text and a stamp of path, size and modification time for each input; it is written as
 * lines or as JSON and read back from either. JudgeExisting compares the record of an existing
 * output with the wanted one and gives the first difference found as the reason. The contents of
 * inputs are not compared, so a change that keeps both size and time goes unnoticed.
 */
#include "lib/made_from.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "common/text_format.hpp"
#include "lib/sidecar.hpp"

namespace varlo::lib {
namespace {

constexpr std::string_view kOptionsKey = "options ";
constexpr std::string_view kInputKey = "input ";

std::optional<std::int64_t> Integer(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number: from_chars stops at the first foreign character, so 12x
  // would otherwise pass as 12.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "1048576 1714564800123456789 st1011/a.dat"
std::optional<InputStamp> ParseStamp(std::string_view text) {
  // Only the first two blanks separate, so a path may hold blanks itself; an empty path is
  // refused.
  const std::size_t first = text.find(' ');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find(' ', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> size = Integer(text.substr(0, first));
  const std::optional<std::int64_t> mtime = Integer(text.substr(first + 1, second - first - 1));
  if (!size || !mtime || second + 1 >= text.size()) return std::nullopt;
  return InputStamp{std::string(text.substr(second + 1)), *size, *mtime};
}

// Why an output made from `then` is not what this run makes from `now`; empty when it is.
std::string Difference(const MadeFrom& then, const MadeFrom& now) {
  if (then.options != now.options) {
    return "it was made with other options (" + then.options + "; now " + now.options + ")";
  }
  if (then.inputs == now.inputs) return {};
  if (then.inputs.size() == 1 && now.inputs.size() == 1 &&
      then.inputs[0].path != now.inputs[0].path) {
    return "it was made from " + then.inputs[0].path + ", not from " + now.inputs[0].path;
  }
  // The keys are views of the paths in `then` and `now`, which must outlive both tables. A path
  // listed twice keeps its first stamp.
  std::unordered_map<std::string_view, const InputStamp*> made_from;
  for (const InputStamp& input : then.inputs) made_from.emplace(input.path, &input);
  std::unordered_set<std::string_view> inputs_now;
  for (const InputStamp& input : now.inputs) {
    inputs_now.insert(input.path);
    const auto found = made_from.find(input.path);
    const InputStamp* made = found == made_from.end() ? nullptr : found->second;
    if (made == nullptr) {
      return "it was made without " + input.path + ", which is among its inputs now";
    }
    if (made->size != input.size) {
      return "its input " + input.path + " changed since it was made (" +
             std::to_string(made->size) + " bytes then, " + std::to_string(input.size) + " now)";
    }
    if (made->mtime_ns != input.mtime_ns) {
      return "its input " + input.path + " was modified since it was made";
    }
  }
  // The loop above misses inputs that were dropped: with a and b then and only a now, it finds no
  // difference.
  for (const InputStamp& input : then.inputs) {
    if (!inputs_now.contains(input.path)) {
      return "it was made from " + input.path + " too, which is not among its inputs now";
    }
  }
  // Each path stands on both sides and no stamp compared differed, yet the lists are unequal, as
  // with a, b then and b, a now.
  return "it was made from its inputs in another order";
}

}  // namespace

// Follows links, so a link is stamped with its target's size and time. The stamp bears the name
// `path` but is taken from `open_path`, and anything but a regular file, such as a pipe, gets
// none.
std::optional<InputStamp> StampOf(const std::string& path, const std::string& open_path) {
  struct stat status {};
  if (::stat(open_path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return InputStamp{
      text::EscapedName(path), static_cast<std::int64_t>(status.st_size),
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec};
}

// The result is compared as plain text, so a change of wording or order here makes outputs
// recorded before it stale. Format options are named only for the chosen format: another CSV time
// leaves a WAV output up to date. The sidecar is left out, as JudgeExisting looks for it itself.
std::string OptionsText(const ConvertOptions& options) {
  std::string text = std::string("format=") + FormatName(options.format);
  const SelectionSpec& selection = options.selection;
  if (!selection.channels.empty()) {
    text += " channels=";
    for (std::size_t i = 0; i < selection.channels.size(); ++i) {
      const ChannelRef& channel = selection.channels[i];
      // The ch mark keeps a value given as an identifier apart from the same plain value, ch3 from
      // 3; the order of the channels counts too.
      text += (i > 0 ? "," : "") + std::string(channel.by_identifier ? "ch" : "") +
              std::to_string(channel.value);
    }
  }
  // As written: the same place written otherwise ("10s", "10.0") reads as another option,
  // which at worst converts a file once more.
  if (selection.from) text += " from=" + text::EscapedName(selection.from->text);
  if (selection.to) text += " to=" + text::EscapedName(selection.to->text);
  switch (options.format) {
    case OutputFormat::kWav:
      text += std::string(" sample=") + WavSampleName(options.wav_sample) +
              " normalize=" + (options.normalize ? "yes" : "no");
      break;
    case OutputFormat::kCsv:
      text += std::string(" time=") + (options.csv_time == CsvTime::kUtc ? "utc" : "relative");
      break;
    case OutputFormat::kH5:
      text += std::string(" compress=") + (options.compress ? "yes" : "no");
      break;
    case OutputFormat::kRec:
      break;
  }
  text += std::string(" per=") + PeriodName(options.per);
  // An unset gap rule reads as fill, so leaving it out and asking for fill count as the same
  // options.
  if (options.per != Period::kFile) {
    text += std::string(" gaps=") +
            (options.gaps.value_or(GapRule::kFill) == GapRule::kFill ? "fill" : "split");
  }
  return text;
}

// No line break follows the last line, as ParseMadeFrom would take the empty line after it for a
// faulty input. Neither the options nor a path may hold a line break, which would split them when
// read back.
std::string MadeFromText(const MadeFrom& made_from) {
  std::string text = std::string(kOptionsKey) + made_from.options;
  for (const InputStamp& input : made_from.inputs) {
    text += "\n" + std::string(kInputKey) + std::to_string(input.size) + " " +
            std::to_string(input.mtime_ns) + " " + input.path;
  }
  return text;
}

std::optional<MadeFrom> ParseMadeFrom(std::string_view text) {
  MadeFrom made_from;
  bool first = true;
  // The bound admits from == text.size(), so that an empty text or one ending in a line break
  // still yields a last, empty line, which is then refused.
  for (std::size_t from = 0; from <= text.size();) {
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string_view line = text.substr(from, end - from);
    from = end + 1;
    if (first) {
      if (line.substr(0, kOptionsKey.size()) != kOptionsKey) return std::nullopt;
      made_from.options = std::string(line.substr(kOptionsKey.size()));
      first = false;
      continue;
    }
    if (line.substr(0, kInputKey.size()) != kInputKey) return std::nullopt;
    std::optional<InputStamp> stamp = ParseStamp(line.substr(kInputKey.size()));
    if (!stamp) return std::nullopt;
    made_from.inputs.push_back(std::move(*stamp));
  }
  if (first) return std::nullopt;
  return made_from;
}

nlohmann::json MadeFromJson(const MadeFrom& made_from) {
  // Made an array from the start: with no inputs a default value would be written as null, which
  // MadeFromOfJson refuses.
  nlohmann::json inputs = nlohmann::json::array();
  for (const InputStamp& input : made_from.inputs) {
    inputs.push_back({{"file", input.path}, {"size", input.size}, {"mtime_ns", input.mtime_ns}});
  }
  return {{"options", made_from.options}, {"inputs", std::move(inputs)}};
}

std::optional<MadeFrom> MadeFromOfJson(const nlohmann::json& json) {
  if (!json.is_object() || !json.contains("options") || !json["options"].is_string() ||
      !json.contains("inputs") || !json["inputs"].is_array())
    return std::nullopt;
  MadeFrom made_from;
  made_from.options = json["options"].get<std::string>();
  // One faulty input discards the whole record, so a shortened list is not compared as if it were
  // complete.
  for (const nlohmann::json& input : json["inputs"]) {
    if (!input.is_object() || !input.contains("file") || !input["file"].is_string() ||
        !input.contains("size") || !input["size"].is_number_integer() ||
        !input.contains("mtime_ns") || !input["mtime_ns"].is_number_integer())
      return std::nullopt;
    made_from.inputs.push_back({input["file"].get<std::string>(), input["size"].get<std::int64_t>(),
                                input["mtime_ns"].get<std::int64_t>()});
  }
  return made_from;
}

ExistingOutput JudgeExisting(const std::string& output, const ConvertOptions& options,
                             const MadeFrom& wanted) {
  using State = ExistingOutput::State;
  struct stat status {};
  // lstat looks at the link itself, so an output path that is a link is not judged by its target.
  // Only ENOENT counts as missing; another failure, such as a directory that may not be searched,
  // is stale with the system's reason.
  if (::lstat(output.c_str(), &status) != 0) {
    if (errno == ENOENT) return {State::kMissing, {}};
    return {State::kStale, std::string("it cannot be looked at: ") + std::strerror(errno)};
  }
  if (S_ISLNK(status.st_mode)) return {State::kStale, "it is a link, which is never followed"};
  if (!S_ISREG(status.st_mode)) return {State::kStale, "it is not a regular file"};
  if (options.sidecar) {
    struct stat sidecar {};
    // Only the sidecar's presence is tested, not what it holds.
    if (::lstat(SidecarPath(output).c_str(), &sidecar) != 0) {
      return {State::kStale,
              "its sidecar " + text::EscapedName(SidecarPath(output)) + " is missing"};
    }
  }
  std::string why;
  const std::optional<MadeFrom> made_from =
      ReadMadeFrom(output, options.format, static_cast<std::int64_t>(status.st_size), why);
  if (!made_from) return {State::kStale, why};
  std::string difference = Difference(*made_from, wanted);
  if (!difference.empty()) return {State::kStale, std::move(difference)};
  return {State::kUpToDate, {}};
}

}  // namespace varlo::lib
