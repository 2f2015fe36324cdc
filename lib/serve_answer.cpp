/*
 * Gives each kind of refusal a fixed word and pairs it with the message in a compact JSON body.
 */
#include "lib/serve_answer.hpp"

#include <nlohmann/json.hpp>

namespace varlo::lib {

const char* RefusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::kBadRequest:
      return "bad_request";
    case Refusal::kForbidden:
      return "forbidden";
    case Refusal::kNotFound:
      return "not_found";
    case Refusal::kTooLarge:
      return "too_large";
    case Refusal::kUnprocessable:
      return "unprocessable";
    case Refusal::kBusy:
      return "busy";
    case Refusal::kFailed:
      return "failed";
  }
  return "failed";
}

std::string ErrorJson(const ServeError& error) {
  // The replace handler substitutes U+FFFD for invalid UTF-8 in the message; the default one would
  // throw instead of answering.
  return nlohmann::json{{"error", error.message}, {"refusal", RefusalName(error.refusal)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace varlo::lib
