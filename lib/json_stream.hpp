// One JSON document written piece by piece, laid out as nlohmann::json's dump lays out the
// whole (the same indent, the same numbers, the same escapes, U+FFFD for bytes that are not
// UTF-8), so that a report too large to hold as one value is printed as it is made and reads
// the same. The caller names an object's keys in ascending order, the order nlohmann::json
// keeps them in.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::lib {

// Where text goes as it is made: the standard output, a string.
using TextSink = std::function<void(std::string_view)>;

class JsonStream {
 public:
  // indent < 0: all on one line, as dump(-1).
  JsonStream(int indent, TextSink sink);
  ~JsonStream();  // hands on what is left
  JsonStream(const JsonStream&) = delete;
  JsonStream& operator=(const JsonStream&) = delete;
  JsonStream(JsonStream&&) = default;
  JsonStream& operator=(JsonStream&&) = delete;

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The next value is this key's.
  JsonStream& Key(std::string_view key);

  void Null();
  void Bool(bool value);
  void Number(std::int64_t value);
  void Number(std::uint64_t value);
  void Number(int value) { Number(static_cast<std::int64_t>(value)); }
  void Number(double value);
  void String(std::string_view text);
  // Any value, a structured one laid out in place.
  void Value(const nlohmann::json& value);

  // Hands what is held to the sink.
  void Flush();

  // For values of the array open now that are made apart, on other threads: a stream that
  // writes them as this one would (`first`: no value of the array comes before them), and
  // their text taken in, in their order, `values` of them at a time.
  JsonStream ValuesOfArray(TextSink sink, bool first) const;
  void TakeValues(std::string_view text, std::size_t values);

 private:
  void BeforeValue();
  void Raw(std::string_view text) { buffer_ += text; }
  void Quoted(std::string_view text);
  void Close(char bracket);

  int indent_;
  TextSink sink_;
  std::string buffer_;
  std::vector<std::size_t> counts_;  // values so far in each open object or array
  bool after_key_ = false;
};

}  // namespace varlo::lib
