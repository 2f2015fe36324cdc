// The converter's choices by the names every front-end gives them: the command line's
// option values and Python's keyword values are the same words, from these tables only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/convert_command.hpp"
#include "lib/record_writers.hpp"

namespace varlo::lib {

template <typename T>
struct Named {
  const char* name;
  T value;
};

inline constexpr Named<OutputFormat> kFormatChoices[] = {{"rec", OutputFormat::kRec},
                                                         {"wav", OutputFormat::kWav},
                                                         {"csv", OutputFormat::kCsv},
                                                         {"h5", OutputFormat::kH5}};
inline constexpr Named<NameRule> kNameChoices[] = {{"input", NameRule::kInput},
                                                   {"record", NameRule::kRecord}};
inline constexpr Named<WavSample> kSampleChoices[] = {
    {"float", WavSample::kFloat}, {"int24", WavSample::kInt24}, {"int32", WavSample::kInt32}};
inline constexpr Named<CsvTime> kTimeChoices[] = {{"relative", CsvTime::kRelative},
                                                  {"utc", CsvTime::kUtc}};
inline constexpr Named<Period> kPeriodChoices[] = {
    {"file", Period::kFile}, {"day", Period::kDay}, {"hour", Period::kHour}};
inline constexpr Named<GapRule> kGapChoices[] = {{"fill", GapRule::kFill},
                                                 {"split", GapRule::kSplit}};

// The value a name stands for; nullopt for a name the table lacks.
template <typename T, std::size_t N>
std::optional<T> Choose(const Named<T> (&table)[N], std::string_view name) {
  for (const Named<T>& choice : table) {
    if (name == choice.name) return choice.value;
  }
  return std::nullopt;
}

// The name of a value (the first name's for one the table lacks).
template <typename T, std::size_t N>
const char* NameOf(const Named<T> (&table)[N], T value) {
  for (const Named<T>& choice : table) {
    if (choice.value == value) return choice.name;
  }
  return table[0].name;
}

template <typename T, std::size_t N>
std::vector<std::string> ChoiceNames(const Named<T> (&table)[N]) {
  std::vector<std::string> names;
  for (const Named<T>& choice : table) names.emplace_back(choice.name);
  return names;
}

// "rec, wav, csv or h5", each name in quotes when `quoted`.
template <typename T, std::size_t N>
std::string ChoicesText(const Named<T> (&table)[N], bool quoted = false) {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    text += i == 0 ? "" : i + 1 == N ? " or " : ", ";
    text += quoted ? "\"" + std::string(table[i].name) + "\"" : std::string(table[i].name);
  }
  return text;
}

}  // namespace varlo::lib
