#include "cli_validators.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "age/age_writer.hpp"
#include "common/text_format.hpp"
#include "lib/campaign.hpp"
#include "lib/convert_choices.hpp"
#include "lib/position_text.hpp"
#include "lib/selection.hpp"
#include "lib/synth.hpp"
#include "picture.hpp"
#include "plot_command.hpp"

namespace varlo::cli {
namespace {

// A rule: true when it takes text; otherwise error says why.
using Rule = bool (*)(const std::string& text, std::string& error);

// The one way a check is made: it passes what rule takes and refuses the rest with rule's
// message; name is its word in the help.
CLI::Validator Parsed(const char* name, Rule rule) {
  return CLI::Validator(
      [rule](std::string& text) -> std::string {
        std::string error;
        return rule(text, error) ? std::string() : error;
      },
      name, name);
}

// All of text as one floating-point number, as strtod reads it: "nan" and "inf" too.
std::optional<double> ParseAllOfText(const std::string& text) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (used != text.size()) return std::nullopt;
  return value;
}

std::string FormatChoices() {
  std::string choices;
  for (const std::string& format : ChoiceNames(kFormatChoices)) {
    choices += (choices.empty() ? "" : "|") + format;
  }
  return choices;
}

bool IsRecorderRate(const std::string& text, std::string& error) {
  const std::optional<double> rate = ParseAllOfText(text);
  if (rate && varlo::age::IntervalCodeForRate(*rate)) return true;
  error = "the recorder has no rate " + text + "; use one of " + RecorderRatesText();
  return false;
}

// Neither nan nor inf is a length.
bool IsFinite(const std::string& text, std::string& error) {
  const std::optional<double> value = ParseAllOfText(text);
  if (value && std::isfinite(*value)) return true;
  error = "'" + text + "' is not a number";
  return false;
}

bool IsSynthStart(const std::string& text, std::string& error) {
  return ParseSynthStart(text, error).has_value();
}

// In decimal: no sign, no base prefix, nothing that would wrap.
bool IsSeed(const std::string& text, std::string& error) {
  if (varlo::text::ParseWholeNumber(text)) return true;
  error = "'" + text + "' is not a whole number from 0 to 18446744073709551615";
  return false;
}

bool IsWindowPlace(const std::string& text, std::string& error) {
  return ParsePosition(text, error).has_value();
}

// A format name passes, for the scripts of before --format; the convert command says so.
bool IsWindowEnd(const std::string& text, std::string& error) {
  if (IsConvertFormat(text) || ParsePosition(text, error)) return true;
  error += "; --to is the window's end, the format is --format " + FormatChoices();
  return false;
}

bool IsChannelChoice(const std::string& text, std::string& error) {
  return ParseChannelList(text, error).has_value();
}

bool IsTolerance(const std::string& text, std::string& error) {
  return ParseTolerance(text, error).has_value();
}

// Numeric, so that the address listened on is the one the warning about other machines
// judges; a name could resolve to anything.
bool IsBindAddress(const std::string& text, std::string& error) {
  in_addr v4{};
  in6_addr v6{};
  if (text == "localhost" || inet_pton(AF_INET, text.c_str(), &v4) == 1 ||
      inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    return true;
  }
  error = "'" + text +
          "' is not an address: give one in numbers (127.0.0.1, ::1, 0.0.0.0) or "
          "localhost";
  return false;
}

bool IsPlotPlace(const std::string& text, std::string& error) {
  if (std::string why; ParsePosition(text, why)) return true;
  error = "'" + text + "' is not " + kPositionForms;
  return false;
}

bool IsPlotChannels(const std::string& text, std::string& error) {
  return ParsePlotChannels(text, error).has_value();
}

bool IsPlotDecibels(const std::string& text, std::string& error) {
  return ParseDecibelRange(text, error).has_value();
}

bool IsPictureName(const std::string& text, std::string& error) {
  if (PictureFormatOf(text)) return true;
  error = "'" + text + "' must end in " + kPictureExtensions;
  return false;
}

}  // namespace

CLI::Validator RecorderRate() {
  return Parsed("RATE", IsRecorderRate);
}
CLI::Validator Finite() {
  return Parsed("NUMBER", IsFinite);
}
CLI::Validator SynthStart() {
  return Parsed("TIME", IsSynthStart);
}
CLI::Validator Seed() {
  return Parsed("K", IsSeed);
}
CLI::Validator WindowPlace() {
  return Parsed("PLACE", IsWindowPlace);
}
CLI::Validator WindowEnd() {
  return Parsed("PLACE", IsWindowEnd);
}
CLI::Validator ChannelChoice() {
  return Parsed("LIST", IsChannelChoice);
}
CLI::Validator ToleranceSeconds() {
  return Parsed("SECONDS", IsTolerance);
}
CLI::Validator BindAddress() {
  return Parsed("ADDRESS", IsBindAddress);
}
CLI::Validator PlotPlace() {
  return Parsed("TIME", IsPlotPlace);
}
CLI::Validator PlotChannels() {
  return Parsed("LIST", IsPlotChannels);
}
CLI::Validator PictureName() {
  return Parsed("FILE", IsPictureName);
}
CLI::Validator PlotDecibels() {
  return Parsed("LOW:HIGH", IsPlotDecibels);
}

bool IsConvertFormat(const std::string& text) {
  return Choose(kFormatChoices, text).has_value();
}

}  // namespace varlo::cli
