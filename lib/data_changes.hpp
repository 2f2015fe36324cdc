// The words for each way a conversion stores data otherwise than the recording holds it,
// one function each, so that the console, the Python results and --strict's refusals say
// it alike. Each answers the text after "<input>: ".
#pragma once

#include <cstdint>
#include <string>

#include "lib/record_writers.hpp"

namespace varlo::lib {

// WAV's format chunk holds whole rates only.
std::string RoundedRateText(double rate, int stored_rate);

// Samples the sample type cannot hold: beyond the range of an integer type (stored clipped)
// or beyond the full scale of float samples (stored as they are, for other tools to clip);
// NaN, which integers cannot hold, stored as 0. Empty when there is none.
std::string SamplesChangedText(WavSample sample, const StoredChanges& changes);

// --normalize's factor: stored value = calibrated value * factor.
std::string NormalizedText(double factor);

// Why --strict keeps no output for a file whose data changed as `change` says.
std::string StrictRefusalText(const std::string& change);

}  // namespace varlo::lib
