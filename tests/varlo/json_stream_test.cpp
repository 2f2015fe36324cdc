// A JSON document written piece by piece reads byte for byte as nlohmann::json's dump of the
// whole, laid out or on one line, also where some of an array's values are made apart.
#include "lib/json_stream.hpp"

#include <gtest/gtest.h>

namespace varlo::lib {
namespace {

std::string Streamed(const nlohmann::json& document, int indent) {
  std::string text;
  {
    JsonStream json(indent, [&text](std::string_view made) { text += made; });
    json.Value(document);
  }
  return text;
}

std::string Dumped(const nlohmann::json& document, int indent) {
  return document.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

TEST(JsonStream, LaysOutAsNlohmannDumpsTheWhole) {
  const nlohmann::json documents[] = {
      nlohmann::json::object(),
      nlohmann::json::array(),
      nullptr,
      {{"a", nlohmann::json::array()}, {"b", nlohmann::json::object()}, {"c", {1, 2}}},
      {{"nested", {{"deeper", {{"deepest", {true, false, nullptr}}}}}}},
      {1714521600.0, 0.1, -2.5e-300, 1e300, 7812.5, -0.0},
      {-9223372036854775807LL, 18446744073709551615ULL, 0, 65535},
      {"plain", "quote \" and backslash \\", "line\nbreak\ttab\x01", "caf\xc3\xa9",
       "not UTF-8 \xe9 here", "\x7f"},
      {{"z", 1}, {"key with \"quotes\"", 2}, {"\xe9", 3}},
      {{{{"x", {{{"y", nlohmann::json::array()}}}}}}},
  };
  for (const nlohmann::json& document : documents) {
    SCOPED_TRACE(Dumped(document, -1));
    EXPECT_EQ(Streamed(document, 2), Dumped(document, 2));
    EXPECT_EQ(Streamed(document, -1), Dumped(document, -1));
  }
}

// An array's values made in parts apart, as scan makes its files' on several threads.
TEST(JsonStream, TakesInValuesMadeApart) {
  const nlohmann::json values = {{{"file", "a"}}, {{"file", "b"}}, "c", 4, {5, 6}};
  const nlohmann::json document = {{"before", 1}, {"values", values}, {"after", 2}};
  for (const int indent : {2, -1}) {
    for (std::size_t split = 0; split <= values.size(); ++split) {
      SCOPED_TRACE("indent " + std::to_string(indent) + ", split at " + std::to_string(split));
      std::string text;
      {
        JsonStream json(indent, [&text](std::string_view made) { text += made; });
        json.BeginObject();
        json.Key("after").Number(2);
        json.Key("before").Number(1);
        json.Key("values").BeginArray();
        for (const auto& [from, to] : {std::pair{std::size_t{0}, split}, {split, values.size()}}) {
          std::string part;
          {
            JsonStream apart =
                json.ValuesOfArray([&part](std::string_view made) { part += made; }, from == 0);
            for (std::size_t i = from; i < to; ++i) apart.Value(values[i]);
          }
          json.TakeValues(part, to - from);
        }
        json.EndArray();
        json.EndObject();
      }
      EXPECT_EQ(text, Dumped(document, indent));
    }
  }
}

}  // namespace
}  // namespace varlo::lib
