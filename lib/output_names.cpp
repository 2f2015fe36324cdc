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

std::string FolderBelow(const std::string& argument, const std::string& path) {
  if (path.size() <= argument.size() || path.compare(0, argument.size(), argument) != 0) return {};
  std::string below = path.substr(argument.size());
  below.erase(0, below.find_first_not_of('/'));
  const std::size_t slash = below.find_last_of('/');
  return slash == std::string::npos ? std::string() : below.substr(0, slash + 1);
}

std::optional<std::string> RunNames::ClaimInputName(const std::string& input,
                                                    const std::string& folder,
                                                    std::string& holder) {
  const std::string base = InputBaseName(input);
  const auto [at, fresh] = inputs_by_name_.emplace(LowerCase(folder + base), input);
  if (fresh) return base;
  holder = at->second;
  return std::nullopt;
}

std::string RunNames::AssignRecordName(const std::string& folder, const std::string& base) {
  return record_names_[LowerCase(folder)].Assign(base);
}

}  // namespace varlo::lib
