// varlo: looks into AGE files, converts them with the plug-in's own batch and per-file
// conversion, and writes synthetic ones.
#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "age/age_writer.hpp"
#include "common/safe_output.hpp"
#include "console.hpp"
#include "convert_command.hpp"
#include "header_info.hpp"
#include "inputs.hpp"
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

// strtod reads "nan" and "inf" too; neither is a length.
CLI::Validator Finite() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::size_t used = 0;
        double value = 0;
        try {
          value = std::stod(text, &used);
        } catch (...) {
          used = 0;
        }
        if (used != text.size() || !std::isfinite(value)) return "'" + text + "' is not a number";
        return {};
      },
      "NUMBER", "Finite");
}

// A seed in 64 bits, in decimal: no sign, no base prefix, nothing that would wrap.
std::optional<std::uint64_t> ParseSeed(const std::string& text) {
  std::uint64_t seed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  return seed;
}

CLI::Validator Seed() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (!ParseSeed(text)) {
          return "'" + text + "' is not a whole number from 0 to 18446744073709551615";
        }
        return {};
      },
      "K", "Seed");
}

void AddOutputFlags(CLI::App& command, varlo::output::Options& options) {
  command.add_flag("--force", options.force, "Replace files that exist already");
  command.add_flag("--sync", options.sync,
                   "Write every file and its directory through to the disk before success");
}

struct SynthArguments {
  std::string out;
  SynthOptions options;
  std::string rate = "1000";
  std::string format = "int24";
  std::string start = "2024-05-01T12:00:00Z";
  std::string seed = "1";
  varlo::output::Options output;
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
      ->check(Finite())
      ->check(CLI::Range(0.0, 1e7))
      ->capture_default_str();
  synth->add_option("--format", args.format, "Sample format")
      ->check(CLI::IsMember({"int24", "float"}))
      ->capture_default_str();
  synth->add_option("--start", args.start, "Start time in UTC, ISO 8601")
      ->check(IsoTime())
      ->capture_default_str();
  synth->add_option("--seed", args.seed, "Seed of the content, 0 to 2^64-1")
      ->check(Seed())
      ->capture_default_str();
  synth
      ->add_option("-j,--jobs", args.options.jobs,
                   "Threads that compute the samples (default: one per processor); the bytes "
                   "are the same for any number")
      ->check(CLI::Range(1, 256));
  AddOutputFlags(*synth, args.output);
}

int RunSynth(SynthArguments& args, Console& console) {
  args.options.rate = std::stod(args.rate);
  args.options.float_samples = args.format == "float";
  args.options.start = *ParseIsoTime(args.start);
  args.options.seed = *ParseSeed(args.seed);
  const std::string error = WriteSynthFile(args.out, args.options, args.output, &console);
  if (!error.empty()) {
    console.Error(args.out + ": " + error);
    return kExitFailed;
  }
  return 0;
}

struct InfoArguments {
  std::vector<std::string> files;
  bool json = false;
};

void AddInfo(CLI::App& app, InfoArguments& args) {
  CLI::App* info = app.add_subcommand(
      "info", "Show the header of AGE files, and why the plug-in would refuse one");
  info->add_option("FILE", args.files, "AGE files, or directories of them")->required();
  info->add_flag("--json", args.json, "Print the same as a JSON array, one object per file");
}

int RunInfo(const InfoArguments& args, Console& console) {
  const InputList inputs = ExpandInputs(args.files);
  bool failed = !inputs.errors.empty();
  for (const std::string& error : inputs.errors) console.Error(error);
  nlohmann::json all = nlohmann::json::array();
  for (std::size_t i = 0; i < inputs.files.size(); ++i) {
    const FileInfo info = InspectFile(inputs.files[i]);
    if (info.refusal) {
      failed = true;
      console.Error(info.path + ": " + *info.refusal);
    }
    if (args.json) {
      all.push_back(InfoJson(info));
    } else {
      std::fputs(((i > 0 ? "\n" : "") + InfoText(info)).c_str(), stdout);
    }
  }
  // File names need not be UTF-8; such bytes show as U+FFFD rather than ending the run.
  if (args.json)
    std::puts(all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return failed ? kExitFailed : 0;
}

struct ConvertArguments {
  ConvertOptions options;
  std::string to = "rec";
};

void AddConvert(CLI::App& app, ConvertArguments& args) {
  CLI::App* convert = app.add_subcommand(
      "convert", "Convert AGE files as the plug-in does, and store every record as a file");
  convert->add_option("INPUT", args.options.inputs, "AGE files, or directories of them")
      ->required();
  convert
      ->add_option("-o,--output", args.options.output_directory,
                   "Directory for the records (made when missing)")
      ->required();
  convert
      ->add_option("--to", args.to,
                   "rec: the host's record (RecordHeader and float32 frames); wav: float32 WAV; "
                   "csv: a time column and one column per channel")
      ->check(CLI::IsMember({"rec", "wav", "csv"}))
      ->capture_default_str();
  convert->add_option("-j,--jobs", args.options.jobs, "Files converted at once")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  AddOutputFlags(*convert, args.options.output);
}

int RunConvertCommand(ConvertArguments& args, Console& console) {
  args.options.format = args.to == "wav"   ? OutputFormat::kWav
                        : args.to == "csv" ? OutputFormat::kCsv
                                           : OutputFormat::kRec;
  return RunConvert(args.options, console, stdout);
}

int Run(int argc, char** argv) {
  CLI::App app("varlo: inspect, convert and synthesize AGE files", "varlo");
  app.set_version_flag("--version", std::string("varlo ") + VARLO_VERSION);
  // At most one command; its absence is reported after parsing, so that an unknown option
  // is named as such rather than as a missing command.
  app.require_subcommand(0, 1);
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("varlo: ") + e.what() + "\nRun 'varlo --help' for more information.\n";
  });

  InfoArguments info;
  AddInfo(app, info);
  ConvertArguments convert;
  AddConvert(app, convert);
  SynthArguments synth;
  AddSynth(app, synth);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : kExitUsage;
  }
  Console console;
  try {
    if (app.got_subcommand("info")) return RunInfo(info, console);
    if (app.got_subcommand("convert")) return RunConvertCommand(convert, console);
    if (app.got_subcommand("synth")) return RunSynth(synth, console);
  } catch (const std::exception& e) {
    console.Error(std::string("stopped: ") + e.what());
    return kExitFailed;
  }
  std::fputs(
      "varlo: a command is required: info, convert or synth\n"
      "Run 'varlo --help' for more information.\n",
      stderr);
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Run(argc, argv);
  // What went to a full disk or a closed pipe did not reach the user: say so.
  if (const std::string problem = varlo::output::FinishStandardOutput(); !problem.empty()) {
    std::fprintf(stderr, "varlo: %s\n", problem.c_str());
    return status == 0 ? kExitFailed : status;
  }
  return status;
}
