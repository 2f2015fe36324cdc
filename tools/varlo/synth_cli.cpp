// `varlo synth`: the options of the library's synthetic recording.
#include <string>

#include "age/age_writer.hpp"
#include "cli_validators.hpp"
#include "command.hpp"
#include "common/exit_status.hpp"
#include "common/text_format.hpp"
#include "lib/synth.hpp"
#include "library_names.hpp"

namespace varlo::cli {
namespace {

// Turns the command line of `varlo synth` into SynthOptions and has WriteSynthFile make the
// recording. Rate, format, start and seed are taken as text, checked while parsing, and converted
// in Run, which relies on those checks and does not test the results again. The remaining options
// are written directly into options_ and output_.
class SynthCommand final : public Command {
 public:
  CLI::App& Add(CLI::App& app) override {
    CLI::App* synth = app.add_subcommand(
        "synth", "Write a synthetic AGE file: sines, noise and steps on every channel");
    synth->footer(
        "Examples:\n"
        "  varlo synth demo.dat --channels 8 --rate 7812.5 --seconds 60 --format float\n"
        "  varlo synth st1011/2024-05-01/a.dat --start 2024-05-01T00:00:00Z --seconds 3600 "
        "--rate 125 --seed 11\n\n" +
        ExitStatusHelp("the file was written",
                       "it could not be (an existing one is kept without --force)"));
    synth->add_option("OUT", out_, "The AGE file to write (its folder is made when missing)")
        ->required();
    // The help text and the check both come from the age limits, so they move together. The cast
    // gives Range two bounds of one type.
    synth
        ->add_option("--channels", options_.channels,
                     "Channels, " + varlo::age::ChannelRangeText(" to "))
        ->check(CLI::Range(varlo::age::kMinChannels, static_cast<int>(varlo::age::kMaxChannels)))
        ->capture_default_str();
    synth->add_option("--rate", rate_, "Samples per second: " + RecorderRatesText())
        ->check(RecorderRate())
        ->capture_default_str();
    // Finite is there besides the range because NaN is neither below 0 nor above 1e7, so
    // comparisons alone would not catch it.
    synth->add_option("--seconds", options_.seconds, "Length of the recording")
        ->check(Finite())
        ->check(CLI::Range(0.0, 1e7))
        ->capture_default_str();
    // Run compares against "float" and takes anything else as int24, so a format added here needs
    // a case there.
    synth->add_option("--format", format_, "Sample format")
        ->check(CLI::IsMember({"int24", "float"}))
        ->capture_default_str();
    synth->add_option("--start", start_, "Start time in UTC, ISO 8601")
        ->check(SynthStart())
        ->capture_default_str();
    synth->add_option("--seed", seed_, "Seed of the content, 0 to 2^64-1")
        ->check(Seed())
        ->capture_default_str();
    // No default is captured, as the number depends on the machine; the help says so in words.
    synth
        ->add_option("-j,--jobs", options_.jobs,
                     "Threads that compute the samples (default: one per processor); the bytes "
                     "are the same for any number")
        ->check(CLI::Range(1, 256));
    AddOutputFlags(*synth, output_);
    return *synth;
  }

  int Run(Console& console) override {
    // The options' checks have parsed these already.
    options_.rate = std::stod(rate_);
    options_.float_samples = format_ == "float";
    std::string ignored;
    options_.start = *ParseSynthStart(start_, ignored);
    // Dereferenced without a test, like the start time above: loosening the Seed check would make
    // this undefined for text that does not parse.
    options_.seed = *varlo::text::ParseWholeNumber(seed_);
    // An empty text means the file was written; anything else is the reason it was not.
    const std::string error = WriteSynthFile(out_, options_, output_, &console);
    if (!error.empty()) {
      console.Error(out_ + ": " + error);
      return kExitFailed;
    }
    return kExitOk;
  }

 private:
  std::string out_;
  SynthOptions options_;
  // The checks run on what the user types, not on initialisers, so this default and the three
  // below must themselves be texts that Run can convert.
  std::string rate_ = "1000";
  std::string format_ = "int24";
  std::string start_ = "2024-05-01T12:00:00Z";
  std::string seed_ = "1";
  varlo::output::Options output_;
};

}  // namespace

std::unique_ptr<Command> MakeSynthCommand() {
  return std::make_unique<SynthCommand>();
}

}  // namespace varlo::cli
