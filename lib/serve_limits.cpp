/*
 * Gives the compile-time limits as one JSON object, with the longest window turned from
 * nanoseconds into whole seconds: 3653 days go out as 315619200.
 */
#include "lib/serve_limits.hpp"

namespace varlo::lib {

nlohmann::json ServeLimitsJson() {
  using L = ServeLimits;
  return {{"max_columns", L::kMaxColumns},
          {"max_spectrogram_columns", L::kMaxSpectrogramColumns},
          {"max_window_seconds", L::kMaxWindow / kNanosPerSecond},
          {"max_files_per_view", L::kMaxFilesPerView},
          {"max_sample_frames", L::kMaxSampleFrames},
          {"max_spectrogram_frames", L::kMaxSpectrogramFrames},
          {"max_export_samples", L::kMaxExportSamples},
          {"max_waiting", L::kMaxWaiting}};
}

}  // namespace varlo::lib
