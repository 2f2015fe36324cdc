/*
 * Builds JSON arrays by appending numbers straight to a string, without a JSON value for each
 * element. The three array writers share one number formatter, and ObjectWithRaw then splices the
 * finished arrays into an object that the JSON library has written.
 */
#include "lib/serve_json.hpp"

#include <charconv>
#include <cmath>

namespace varlo::lib {
namespace {

template <typename Number>
void Append(std::string& out, Number value) {
  // NaN is tested first because it fails every comparison. The to_chars result has no terminating
  // zero, so the text is appended up to written.ptr.
  if (std::isnan(value)) {
    out += "null";
  } else if (std::isinf(value)) {
    out += value > 0 ? "\"inf\"" : "\"-inf\"";
  } else {
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ptr);
  }
}

}  // namespace

std::string FloatsJson(std::span<const float> values) {
  std::string out = "[";
  out.reserve(values.size() * 12 + 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    Append(out, values[i]);
  }
  return out + "]";
}

std::string EnvelopeSideJson(const Envelope& envelope, bool high) {
  const std::vector<float>& side = high ? envelope.high : envelope.low;
  std::string out = "[";
  out.reserve(side.size() * 12 + 2);
  for (std::size_t c = 0; c < side.size(); ++c) {
    if (c > 0) out += ',';
    // A column without a sample is null whatever number the side stores for it.
    if (envelope.Has(c))
      Append(out, side[c]);
    else
      out += "null";
  }
  return out + "]";
}

std::string DecibelsJson(std::span<const double> values) {
  std::string out = "[";
  out.reserve(values.size() * 7 + 2);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    // For example, -73.4567 becomes -7345.67, rounds to -7346 and is written as -73.46.
    Append(out, std::isfinite(values[i]) ? std::round(values[i] * 100) / 100 : values[i]);
  }
  return out + "]";
}

std::string ObjectWithRaw(const nlohmann::json& object,
                          const std::vector<std::pair<std::string, std::string>>& raw) {
  // `object` must be a JSON object, since its last character is cut off. Invalid UTF-8 in it is
  // replaced rather than thrown on.
  std::string out = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out.pop_back();  // the closing brace
  bool first = object.empty();
  for (const auto& [name, value] : raw) {
    if (!first) out += ',';
    first = false;
    out += nlohmann::json(name).dump() + ":" + value;
  }
  return out + "}";
}

}  // namespace varlo::lib
