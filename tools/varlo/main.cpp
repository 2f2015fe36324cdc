// varlo: looks into AGE files, converts them with the plug-in's own batch and per-file
// conversion, and writes synthetic ones.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "age/age_writer.hpp"
#include "iso_time.hpp"
#include "synth.hpp"

namespace {

using namespace varlo::cli;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

CLI::Validator RecorderRate() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::size_t used = 0;
        double rate = 0;
        try {
          rate = std::stod(text, &used);
        } catch (...) {
          used = 0;
        }
        if (used != text.size() || !varlo::age::IntervalCodeForRate(rate)) {
          return "the recorder has no rate " + text + "; use one of " + kRecorderRates;
        }
        return {};
      },
      "RATE", "RecorderRate");
}

CLI::Validator IsoTime() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (!ParseIsoTime(text)) {
          return "'" + text + "' is not a UTC time like 2024-05-01T12:00:00Z (years 1900-9999)";
        }
        return {};
      },
      "TIME", "IsoTime");
}

struct SynthArguments {
  std::string out;
  SynthOptions options;
  std::string rate = "1000";
  std::string format = "int24";
  std::string start = "2024-05-01T12:00:00Z";
};

void AddSynth(CLI::App& app, SynthArguments& args) {
  CLI::App* synth = app.add_subcommand(
      "synth", "Write a synthetic AGE file: sines, noise and steps on every channel");
  synth->add_option("OUT", args.out, "The AGE file to write")->required();
  synth->add_option("--channels", args.options.channels, "Channels, 1 to 16")
      ->check(CLI::Range(1, 16))
      ->capture_default_str();
  synth->add_option("--rate", args.rate, std::string("Samples per second: ") + kRecorderRates)
      ->check(RecorderRate())
      ->capture_default_str();
  synth->add_option("--seconds", args.options.seconds, "Length of the recording")
      ->check(CLI::Range(0.0, 1e7))
      ->capture_default_str();
  synth->add_option("--format", args.format, "Sample format")
      ->check(CLI::IsMember({"int24", "float"}))
      ->capture_default_str();
  synth->add_option("--start", args.start, "Start time in UTC, ISO 8601")
      ->check(IsoTime())
      ->capture_default_str();
  synth->add_option("--seed", args.options.seed, "Seed of the content")->capture_default_str();
}

int RunSynth(SynthArguments& args) {
  args.options.rate = std::stod(args.rate);
  args.options.float_samples = args.format == "float";
  args.options.start = *ParseIsoTime(args.start);
  const std::string error = WriteSynthFile(args.out, args.options);
  if (!error.empty()) {
    std::fprintf(stderr, "varlo: %s: %s\n", args.out.c_str(), error.c_str());
    return kExitFailed;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("varlo: inspect, convert and synthesize AGE files", "varlo");
  app.set_version_flag("--version", std::string("varlo ") + VARLO_VERSION);
  app.require_subcommand(1);

  SynthArguments synth;
  AddSynth(app, synth);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }
  if (app.got_subcommand("synth")) return RunSynth(synth);
  return kExitUsage;
}
