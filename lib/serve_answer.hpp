// What a server's question gets back, apart from HTTP: a JSON body, or a refusal of one of a
// few kinds with a message, which the front-end turns into its own terms (HTTP's statuses,
// docs/serve.md) with the message in a JSON body of its own.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace varlo::lib {

enum class Refusal {
  kBadRequest,     // a parameter malformed, missing, unknown or given twice
  kForbidden,      // a file outside the served paths
  kNotFound,       // no such file or identifier among those served
  kTooLarge,       // beyond one of the limits (serve_limits.hpp)
  kUnprocessable,  // well-formed, but the recording refuses it: a refused file, a channel it
                   // lacks, a window without frames, files of one identifier that differ
  kBusy,           // as many questions wait their turn already as may
  kFailed,         // a read failed on the way
};

struct ServeError {
  Refusal refusal = Refusal::kFailed;
  std::string message;
};

struct ServeAnswer {
  std::optional<ServeError> error;
  std::string json;  // the answer; empty with an error

  static ServeAnswer Refused(Refusal refusal, std::string message) {
    return {ServeError{refusal, std::move(message)}, {}};
  }
};

// The body of a refusal: {"error": message, "refusal": its kind's word}.
std::string ErrorJson(const ServeError& error);
// "bad_request", "forbidden", ...
const char* RefusalName(Refusal refusal);

}  // namespace varlo::lib
