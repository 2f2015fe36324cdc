// The long arrays of a server's answers as JSON text, written straight out: an envelope of
// eight thousand columns and sixteen channels is a quarter of a million numbers, each the
// shortest text that reads back to the very float32 (or, for decibels, to a hundredth).
// JSON has no infinities and no NaN: an infinite sample is the string "inf" or "-inf", and
// a column without a sample (or a NaN) is null.
#pragma once

#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "lib/envelope.hpp"

namespace varlo::lib {

// [v, v, ...] of the values.
std::string FloatsJson(std::span<const float> values);
// The lows (or the highs) of every column: null where the column holds no sample.
std::string EnvelopeSideJson(const Envelope& envelope, bool high);
// Decibels to a hundredth; null for NaN.
std::string DecibelsJson(std::span<const double> values);

// `object` with further members whose values are JSON text already, after its own.
std::string ObjectWithRaw(const nlohmann::json& object,
                          const std::vector<std::pair<std::string, std::string>>& raw);

}  // namespace varlo::lib
