// Synthetic AGE files with known, realistic content: per channel a few sines, noise and
// level steps, recorded with the channel's own scale factors and gain code. The same
// options and seed give the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/safe_output.hpp"
#include "lib/reports.hpp"
#include "lib/time_model.hpp"

namespace varlo::lib {

struct SynthOptions {
  int channels = 4;
  double rate = 1000.0;  // must be one of the recorder's rates
  double seconds = 10.0;
  bool float_samples = false;
  CivilTime start{2024, 5, 1, 12, 0, 0};
  std::uint64_t seed = 1;
  unsigned jobs = 0;  // threads that compute the samples; 0: one per processor
};

// A start as a header stores it: a UTC time in whole seconds, in ParseIsoInstant's form,
// from the first year a header names as itself (age::kFirstPlainYear) to 9999. Nullopt for
// anything else, with the reason in `error`.
std::optional<CivilTime> ParseSynthStart(std::string_view text, std::string& error);

// The recorder's rates in samples per second, as the user types them:
// "125, 250, 500, 1000, 2000, 4000, 7812.5".
std::string RecorderRatesText();

// Frames that `seconds` gives at the rate, rounded to the nearest frame.
std::int64_t SynthFrameCount(const SynthOptions& options);

// Writes the file, streaming the frames in blocks that several threads compute, with the
// same bytes for any number of them: to a stream as it is when OUT names one (a FIFO, a
// device, /dev/stdout), otherwise whole or not at all, an existing file replaced only with
// output.force. With `progress`, the bytes written are reported as they go out (unless
// they go to stderr itself, where a progress bar would land among them). Answers an empty
// text, or why it failed.
std::string WriteSynthFile(const std::string& path, const SynthOptions& options,
                           const output::Options& output = {}, Reports* progress = nullptr);

}  // namespace varlo::lib
