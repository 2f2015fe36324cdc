#include "lib/output_names.hpp"

#include <filesystem>

#include "common/switch_names.hpp"
#include "lib/byte_output.hpp"

namespace varlo::lib {
namespace {

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string InputBaseName(const std::string& input) {
  if (input == kStandardStream) return "stdin";
  const std::string stem = std::filesystem::path(input).stem().string();
  return stem.empty() ? "record" : stem;
}

std::string NameClashReason(const std::string& output, const std::string& holder) {
  const std::string_view by_record = text::Switches().name_by_record;
  return "its output " + output + " is the output of " + holder +
         " already; convert the two in separate runs or directories" +
         (by_record.empty()
              ? std::string()
              : ", or name the outputs by the record (" + std::string(by_record) + ")");
}

std::optional<std::string> RunNames::ClaimInputName(const std::string& input, std::string& holder) {
  const std::string base = InputBaseName(input);
  const auto [at, fresh] = inputs_by_name_.emplace(LowerCase(base), input);
  if (fresh) return base;
  holder = at->second;
  return std::nullopt;
}

}  // namespace varlo::lib
