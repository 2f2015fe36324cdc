// varlo: looks into AGE files, converts them with the plug-in's own batch and per-file
// conversion, and writes synthetic ones.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "age/age_writer.hpp"
#include "campaign_cli.hpp"
#include "common/exit_status.hpp"
#include "common/safe_output.hpp"
#include "common/text_format.hpp"
#include "console.hpp"
#include "lib/convert_command.hpp"
#include "lib/header_info.hpp"
#include "lib/inputs.hpp"
#include "lib/selection.hpp"
#include "lib/synth.hpp"
#include "lib/time_model.hpp"
#include "library_names.hpp"

namespace {

using namespace varlo::cli;
using varlo::kExitFailed;
using varlo::kExitOk;
using varlo::kExitUsage;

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
          return "the recorder has no rate " + text + "; use one of " + RecorderRatesText();
        }
        return {};
      },
      "RATE", "RecorderRate");
}

CLI::Validator IsoTime() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::string error;
        return ParseSynthStart(text, error) ? std::string() : error;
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
CLI::Validator Seed() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (!varlo::text::ParseWholeNumber(text)) {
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
  synth
      ->add_option("--channels", args.options.channels,
                   "Channels, " + varlo::age::ChannelRangeText(" to "))
      ->check(CLI::Range(varlo::age::kMinChannels, static_cast<int>(varlo::age::kMaxChannels)))
      ->capture_default_str();
  synth->add_option("--rate", args.rate, "Samples per second: " + RecorderRatesText())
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
  std::string ignored;
  args.options.start = *ParseSynthStart(args.start, ignored);
  args.options.seed = *varlo::text::ParseWholeNumber(args.seed);
  const std::string error = WriteSynthFile(args.out, args.options, args.output, &console);
  if (!error.empty()) {
    console.Error(args.out + ": " + error);
    return kExitFailed;
  }
  return kExitOk;
}

struct InfoArguments {
  std::vector<std::string> files;
  bool json = false;
  bool brief = false;
};

void AddInfo(CLI::App& app, InfoArguments& args) {
  CLI::App* info = app.add_subcommand(
      "info", "Show the header of AGE files, and why the plug-in would refuse one");
  info->add_option("FILE", args.files,
                   "AGE files, directories of them, or - for the standard input")
      ->required();
  CLI::Option* json =
      info->add_flag("--json", args.json, "Print the same as a JSON array, one object per file");
  info->add_flag("--brief", args.brief, "Print the one line per file that 'varlo scan' prints")
      ->excludes(json);
}

int RunInfo(const InfoArguments& args, Console& console) {
  if (const std::string problem = StandardInputProblem(args.files); !problem.empty()) {
    std::fprintf(stderr, "varlo: info: %s\nRun 'varlo info --help' for more information.\n",
                 problem.c_str());
    return kExitUsage;
  }
  if (args.brief) return RunBriefInfo(args.files, console);
  const InputList inputs = ExpandInputs(args.files, false, Dash::kStandardInput);
  bool failed = !inputs.errors.empty();
  for (const std::string& error : inputs.errors) console.Error(error);
  nlohmann::json all = nlohmann::json::array();
  for (std::size_t i = 0; i < inputs.files.size(); ++i) {
    const FileInfo info = InspectInput(inputs.files[i]);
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
  // Names are escaped into UTF-8; the handler only guards the run against any other text.
  if (args.json)
    std::puts(all.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return failed ? kExitFailed : kExitOk;
}

struct ConvertArguments {
  ConvertOptions options;
  std::string format;           // empty: not given
  std::vector<std::string> to;  // the window's end; a format name, as scripts wrote it once
  std::string names = "input";
  std::string channels;
  std::string from;
  std::string sample = "float";
  std::string time = "relative";
};

constexpr const char* kFormats[] = {"rec", "wav", "csv", "h5"};

bool IsFormatName(const std::string& text) {
  return std::find(std::begin(kFormats), std::end(kFormats), text) != std::end(kFormats);
}

std::string FormatChoices() {
  std::string choices;
  for (const char* format : kFormats) choices += (choices.empty() ? "" : "|") + std::string(format);
  return choices;
}

CLI::Validator Parsed(const char* name, bool (*parses)(const std::string&, std::string&)) {
  return CLI::Validator(
      [parses](std::string& text) -> std::string {
        std::string error;
        return parses(text, error) ? std::string() : error;
      },
      name, name);
}

bool ParsesPosition(const std::string& text, std::string& error) {
  return ParsePosition(text, error).has_value();
}

// A format name is still taken, for the scripts that named the format with --to before
// it had --format; RunConvertCommand says so.
bool ParsesWindowEnd(const std::string& text, std::string& error) {
  if (IsFormatName(text) || ParsePosition(text, error)) return true;
  error += "; --to is the window's end, the format is --format " + FormatChoices();
  return false;
}

bool ParsesChannels(const std::string& text, std::string& error) {
  return ParseChannelList(text, error).has_value();
}

constexpr char kConvertFooter[] =
    R"(Places for --from and --to: a frame number (1000), seconds from the first
frame (2.5, 10s), or a UTC time (2024-05-01T12:00:02.5Z). The window holds the
frames from --from up to, not including, --to.

Streams: INPUT "-" reads one AGE file from the standard input, front to back;
its frame count is known only at its end. "-o -" writes the one output to the
standard output. csv streams both ways: a row needs nothing that comes later.
rec and wav go to the standard output only from a file input, since their
headers state the frame count before the frames. h5 never does: HDF5 writes all
over its file, so it needs a seekable file.)";

void AddConvert(CLI::App& app, ConvertArguments& args) {
  CLI::App* convert = app.add_subcommand(
      "convert", "Convert AGE files to record, WAV, CSV or HDF5 files, whole or in part");
  convert->footer(kConvertFooter);
  convert
      ->add_option("INPUT", args.options.inputs,
                   "AGE files, directories of them, or - for the standard input")
      ->required();
  convert
      ->add_option("-o,--output", args.options.output_directory,
                   "Directory for the outputs (made when missing), or - for the standard output "
                   "(csv; rec and wav from a file input)")
      ->required();
  convert
      ->add_option("--format", args.format,
                   "rec (the host's record: RecordHeader and float32 frames), wav, csv, h5 "
                   "(HDF5); default rec")
      ->check(CLI::IsMember(std::vector<std::string>(std::begin(kFormats), std::end(kFormats))));
  convert->add_option("--from", args.from, "The window's first frame: a frame, seconds or UTC time")
      ->check(Parsed("PLACE", ParsesPosition));
  convert
      ->add_option("--to", args.to, "The window's end, not included: a frame, seconds or UTC time")
      ->check(Parsed("PLACE", ParsesWindowEnd))
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  convert
      ->add_option("--channels", args.channels,
                   "Channels in output order: numbers (1,3) or identifiers (ch101,ch103)")
      ->check(Parsed("LIST", ParsesChannels));
  convert
      ->add_option("--name", args.names,
                   "input: the input's name (a.dat -> a.wav); record: the identifier and start "
                   "time, as zpkhost names records")
      ->check(CLI::IsMember({"input", "record"}))
      ->capture_default_str();
  convert->add_flag("--sidecar", args.options.sidecar,
                    "Also write <output>.json: info --json of the input, the selection, the "
                    "exact rate");
  convert
      ->add_option("--sample", args.sample,
                   "wav: float (the calibrated values, bit for bit), int24 or int32 (full scale "
                   "1.0)")
      ->check(CLI::IsMember({"float", "int24", "int32"}))
      ->capture_default_str();
  convert->add_flag("--normalize", args.options.normalize,
                    "wav: scale the peak to just below full scale; the factor is in the file");
  convert
      ->add_option("--time", args.time,
                   "csv: relative (seconds from the first frame) or utc (ISO 8601)")
      ->check(CLI::IsMember({"relative", "utc"}))
      ->capture_default_str();
  convert->add_flag("--compress", args.options.compress, "h5: shuffle and deflate the chunks");
  convert->add_option("-j,--jobs", args.options.jobs, "Files converted at once")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  AddOutputFlags(*convert, args.options.output);
}

OutputFormat FormatFromName(const std::string& name) {
  return name == "wav"   ? OutputFormat::kWav
         : name == "csv" ? OutputFormat::kCsv
         : name == "h5"  ? OutputFormat::kH5
                         : OutputFormat::kRec;
}

int ConvertUsageError(const std::string& problem) {
  std::fprintf(stderr, "varlo: convert: %s\nRun 'varlo convert --help' for more information.\n",
               problem.c_str());
  return kExitUsage;
}

int RunConvertCommand(ConvertArguments& args, Console& console) {
  ConvertOptions& options = args.options;
  std::string error;
  std::string format_in_to;
  for (const std::string& to : args.to) {
    if (!IsFormatName(to)) {
      if (options.selection.to) return ConvertUsageError("--to names the window's end once only");
      options.selection.to = ParsePosition(to, error);
    } else if (!format_in_to.empty()) {
      return ConvertUsageError("--to names the format once only");
    } else {
      format_in_to = to;
    }
  }
  if (!format_in_to.empty() && !args.format.empty()) {
    return ConvertUsageError("--format " + args.format + " and --to " + format_in_to +
                             " both name the format; --to is the window's end");
  }
  if (!format_in_to.empty()) {
    console.Error("--to " + format_in_to + " names the format; use --format " + format_in_to +
                  " (--to is the window's end)");
  }
  options.format = FormatFromName(format_in_to.empty() ? args.format : format_in_to);
  if (!args.from.empty()) options.selection.from = ParsePosition(args.from, error);
  if (!args.channels.empty()) options.selection.channels = *ParseChannelList(args.channels, error);
  options.names = args.names == "record" ? NameRule::kRecord : NameRule::kInput;
  options.wav_sample = args.sample == "int24"   ? WavSample::kInt24
                       : args.sample == "int32" ? WavSample::kInt32
                                                : WavSample::kFloat;
  options.csv_time = args.time == "utc" ? CsvTime::kUtc : CsvTime::kRelative;
  if (const std::string problem = ConvertUsageProblem(options); !problem.empty()) {
    return ConvertUsageError(problem);
  }
  return RunConvert(options, console, stdout);
}

int Run(int argc, char** argv) {
  CLI::App app("varlo: inspect, survey, plot, convert and synthesize AGE files", "varlo");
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
  CampaignArguments campaign;
  AddCampaignCommands(app, campaign);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? kExitOk : kExitUsage;
  }
  Console console;
  try {
    if (app.got_subcommand("info")) return RunInfo(info, console);
    if (app.got_subcommand("convert")) return RunConvertCommand(convert, console);
    if (app.got_subcommand("synth")) return RunSynth(synth, console);
    if (const auto status = RunCampaignCommand(campaign, console)) return *status;
  } catch (const std::exception& e) {
    console.Error(std::string("stopped: ") + e.what());
    return kExitFailed;
  }
  std::fputs(
      "varlo: a command is required: info, scan, plot, convert or synth\n"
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
    return status == kExitOk ? kExitFailed : status;
  }
  return status;
}
