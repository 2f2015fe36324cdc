/*
 * Builds each message purely from the counts, rates and factor passed in; a finished change text
 * can go on to StrictRefusalText, which appends the refusal to it.
 */
#include "lib/data_changes.hpp"

#include "lib/number_text.hpp"

namespace varlo::lib {
namespace {

// `kind` must bring its own trailing space: (1, "NaN ") gives "1 NaN sample", (2) gives "2
// samples".
std::string Samples(std::int64_t count, const char* kind = "") {
  return std::to_string(count) + " " + kind + (count == 1 ? "sample" : "samples");
}

}  // namespace

std::string RoundedRateText(double rate, int stored_rate) {
  return ShortestText(rate) + " Hz rounded to " + std::to_string(stored_rate) +
         " Hz in the WAV format chunk (the exact rate is in its bext and INFO chunks)";
}

std::string SamplesChangedText(WavSample sample, const StoredChanges& changes) {
  std::string text;
  if (changes.clipped > 0) {
    text = sample == WavSample::kFloat
               ? Samples(changes.clipped) +
                     " beyond full scale (magnitude above 1.0), which audio tools clip"
               : Samples(changes.clipped) + " beyond the range of " + WavSampleName(sample) +
                     " clipped";
  }
  // Both counts may be positive: with 1 NaN the text goes on "; 1 NaN sample stored as 0", while
  // NaN alone starts without the separator.
  if (changes.nan_zeroed > 0) {
    text += (text.empty() ? "" : "; ") + Samples(changes.nan_zeroed, "NaN ") + " stored as 0";
  }
  return text;
}

std::string NormalizedText(double factor) {
  return "--normalize multiplied every value by " + ShortestText(factor);
}

std::string StrictRefusalText(const std::string& change) {
  return change + "; --strict keeps no output whose data changed";
}

}  // namespace varlo::lib
