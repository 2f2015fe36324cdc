/*
 * Writes JSON into a buffer and passes it to the sink in pieces. A value's method first lets
 * BeforeValue place the comma, line break and indent, for which counts_ holds one entry per open
 * object or array; after a Key that has been done already, so after_key_ makes the value follow
 * directly. Each Begin needs its End, each Key one value, and the sink must stay usable until the
 * destructor's last Flush.
 */
#include "lib/json_stream.hpp"

#include <algorithm>
#include <utility>

namespace varlo::lib {
namespace {

// Tested only when an object or array closes, so the numbers of one long array gather in the
// buffer until then.
constexpr std::size_t kHandOnBytes = std::size_t{1} << 16;

// Text that nlohmann::json writes as it is, between quotes: printable ASCII without a quote
// or a backslash. Anything else takes its escapes from nlohmann::json itself.
bool PlainText(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= 0x20 && c <= 0x7e && c != '"' && c != '\\'; });
}

std::string Dumped(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

JsonStream::JsonStream(int indent, TextSink sink) : indent_(indent), sink_(std::move(sink)) {}

JsonStream::~JsonStream() {
  Flush();
}

void JsonStream::Flush() {
  if (!buffer_.empty()) sink_(buffer_);
  buffer_.clear();
}

JsonStream JsonStream::ValuesOfArray(TextSink sink, bool first) const {
  JsonStream values(indent_, std::move(sink));
  values.counts_ = counts_;
  // Only zero or not matters here, since it decides the comma before the first value; the copied
  // depth gives the same indent.
  values.counts_.back() = first ? 0 : 1;
  return values;
}

void JsonStream::TakeValues(std::string_view text, std::size_t values) {
  // What is held, such as the array's opening bracket, must reach the sink before the text does.
  Flush();
  if (!text.empty()) sink_(text);
  counts_.back() += values;
}

void JsonStream::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) buffer_ += ',';
  if (indent_ >= 0) {
    buffer_ += '\n';
    buffer_.append(counts_.size() * static_cast<std::size_t>(indent_), ' ');
  }
}

JsonStream& JsonStream::Key(std::string_view key) {
  BeforeValue();
  Quoted(key);
  buffer_ += indent_ >= 0 ? ": " : ":";
  after_key_ = true;
  return *this;
}

void JsonStream::BeginObject() {
  BeforeValue();
  buffer_ += '{';
  counts_.push_back(0);
}

void JsonStream::BeginArray() {
  BeforeValue();
  buffer_ += '[';
  counts_.push_back(0);
}

void JsonStream::EndObject() {
  Close('}');
}

void JsonStream::EndArray() {
  Close(']');
}

void JsonStream::Close(char bracket) {
  const std::size_t count = counts_.back();
  // Popped first so that the bracket stands one level further out than the values; an empty object
  // or array closes on the same line, as {} or [].
  counts_.pop_back();
  if (count > 0 && indent_ >= 0) {
    buffer_ += '\n';
    buffer_.append(counts_.size() * static_cast<std::size_t>(indent_), ' ');
  }
  buffer_ += bracket;
  if (buffer_.size() >= kHandOnBytes) Flush();
}

void JsonStream::Null() {
  BeforeValue();
  Raw("null");
}

void JsonStream::Bool(bool value) {
  BeforeValue();
  Raw(value ? "true" : "false");
}

void JsonStream::Number(std::int64_t value) {
  BeforeValue();
  Raw(std::to_string(value));
}

void JsonStream::Number(std::uint64_t value) {
  BeforeValue();
  Raw(std::to_string(value));
}

void JsonStream::Number(double value) {
  BeforeValue();
  // std::to_string would give 1.000000 where nlohmann::json writes 1.0.
  Raw(Dumped(value));
}

void JsonStream::String(std::string_view text) {
  BeforeValue();
  Quoted(text);
}

void JsonStream::Quoted(std::string_view text) {
  if (PlainText(text)) {
    buffer_ += '"';
    buffer_ += text;
    buffer_ += '"';
  } else {
    Raw(Dumped(std::string(text)));
  }
}

void JsonStream::Value(const nlohmann::json& value) {
  if (value.is_object()) {
    BeginObject();
    for (const auto& [key, item] : value.items()) Key(key).Value(item);
    EndObject();
  } else if (value.is_array()) {
    BeginArray();
    for (const nlohmann::json& item : value) Value(item);
    EndArray();
  } else {
    BeforeValue();
    Raw(Dumped(value));
  }
}

}  // namespace varlo::lib
