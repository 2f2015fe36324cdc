// How much one question to a server may ask, so that no request, however it is written,
// holds the machine: each limit is stated once here, shown in the inventory for the page
// and the scripts, and listed in docs/serve.md. A request beyond one is refused, saying
// which.
#pragma once

#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "lib/time_model.hpp"

namespace varlo::lib {

struct ServeLimits {
  // Pixel columns of an envelope: wider than any screen.
  static constexpr int kMaxColumns = 8192;
  // Columns of a spectrogram, whose every column holds a spectrum.
  static constexpr int kMaxSpectrogramColumns = 4096;
  // The longest window of a view: ten years.
  static constexpr Nanos kMaxWindow = Nanos{3653} * 86400 * kNanosPerSecond;
  // Files of one identifier that a view of it may reach: a month of hourly files.
  static constexpr std::size_t kMaxFilesPerView = 1000;
  // Frames of raw samples in one answer.
  static constexpr std::int64_t kMaxSampleFrames = 100'000;
  // Frames a spectrogram's window may hold: its transforms take every sample.
  static constexpr std::int64_t kMaxSpectrogramFrames = std::int64_t{1} << 24;
  // Samples (frames times channels) of one export: a gibibyte of float32.
  static constexpr std::int64_t kMaxExportSamples = std::int64_t{1} << 28;
  // Questions waiting for their turn at once; more are turned away until some are answered.
  static constexpr std::size_t kMaxWaiting = 1024;
};

// The limits as the inventory shows them.
nlohmann::json ServeLimitsJson();

}  // namespace varlo::lib
