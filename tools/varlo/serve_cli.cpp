// `varlo serve`: the options of the HTTP front-end (tools/serve) over the library's campaign
// service.
#include <string>

#include "cli_validators.hpp"
#include "command.hpp"
#include "common/exit_status.hpp"
#include "library_names.hpp"
#include "serve/http_server.hpp"

namespace varlo::cli {
namespace {

// Turns the command line of `varlo serve` into ServeOptions and runs the server with them. Add
// ties the options to members by reference, so the object must stay in place from there until Run.
// The memory size, the job count and the tolerance are held in the form the user types and
// converted in Run, just before the server gets them.
class ServeCommand final : public Command {
 public:
  CLI::App& Add(CLI::App& app) override {
    CLI::App* serve = app.add_subcommand(
        "serve",
        "Browse AGE files in a web page: a timeline of the campaign, traces at every zoom, "
        "spectrograms and downloads");
    serve->footer(
        "Prints the URL to open, with its access token, and serves until Ctrl-C. The page "
        "and its JSON API (docs/serve.md) answer only requests that carry the token, only "
        "about files under the PATHs, and write nothing. Each file's min/max pyramid is "
        "built the first time it is viewed, in one pass over it, and kept within --memory.\n\n"
        "Examples:\n"
        "  varlo serve -r /data/campaign\n"
        "  varlo serve station.dat --port 8450\n\n" +
        ExitStatusHelp("the server was stopped by Ctrl-C (or SIGTERM, SIGHUP)",
                       "it could not listen on the address and port"));
    serve->add_option("PATH", options_.service.paths, "AGE files, or directories of them")
        ->required();
    serve->add_flag("-r,--recursive", options_.service.recursive,
                    "Take in the AGE files of every subdirectory too");
    // The range is that of a 16-bit port number, with 0 included on purpose as the request for a
    // free one.
    serve->add_option("--port", options_.port, "The port to listen on; 0 takes any free one")
        ->check(CLI::Range(0, 65535))
        ->capture_default_str();
    serve
        ->add_option("--bind", options_.address,
                     "The address to listen on; another than 127.0.0.1 lets other machines in")
        ->check(BindAddress())
        ->capture_default_str();
    // The upper bound is 1048576 MiB, which is 1 TiB. The default shown in the help is read from
    // the member at this point, so its initialiser is the one place to change it.
    serve
        ->add_option("--memory", memory_mib_,
                     "MiB the pyramids may hold in memory; those used longest ago go first")
        ->check(CLI::Range(1, 1 << 20))
        ->capture_default_str();
    // At least one, since with no slot no question could read a file.
    serve->add_option("-j,--jobs", jobs_, "Questions that read files at once")
        ->check(CLI::Range(1, 64))
        ->capture_default_str();
    serve
        ->add_option("--tolerance", tolerance_,
                     "Seconds between one file's end and the next start that still count as "
                     "contiguous (default: one sample interval)")
        ->check(ToleranceSeconds());
    return *serve;
  }

  int Run(Console& console) override {
    std::string checked;  // the validator has refused what this would refuse
    // Without the option the service's own default tolerance is left untouched.
    if (!tolerance_.empty()) options_.service.tolerance = ParseTolerance(tolerance_, checked);
    // MiB to bytes: 512 becomes 536870912. The cast comes before the shift because 2048 << 20 is
    // already 2^31, more than a 32-bit int holds; the largest value allowed gives 2^40, which
    // needs a 64-bit size_t.
    options_.service.pyramid_budget = static_cast<std::size_t>(memory_mib_) << 20;
    // A given value lies between 1 and 64, so the change to unsigned keeps it.
    options_.service.work_slots = static_cast<unsigned>(jobs_);
    return serve::RunServer(options_, console);
  }

 private:
  serve::ServeOptions options_;
  // Starts from the library's constant, so the help and the server agree on the default.
  int memory_mib_ = static_cast<int>(kDefaultPyramidMiB);
  // Read from a default ServiceOptions rather than written again here, so a change there shows up
  // in the help too.
  int jobs_ = static_cast<int>(ServiceOptions{}.work_slots);
  std::string tolerance_;
};

}  // namespace

std::unique_ptr<Command> MakeServeCommand() {
  return std::make_unique<ServeCommand>();
}

}  // namespace varlo::cli
