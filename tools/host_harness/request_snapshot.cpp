/*
 * Copies the memory a request points at, then compares the copies with the live memory to show
 * what was written in between. The constructor follows the request's address words and stores each
 * piece with a label, its address and its bytes. Changes reads those same addresses again, so the
 * lent memory must still exist then.
 */
#include "host_harness/request_snapshot.hpp"

#include <algorithm>

#include "bytes/le_bytes.hpp"
#include "common/text_format.hpp"
#include "host_harness/host_abi.hpp"

namespace varlo::harness {
namespace {

using varlo::text::HexText;

// Far beyond any text or list a host hands over; only a runaway count is cut.
constexpr std::size_t kMaxTextScan = 1 << 16;
constexpr std::int32_t kMaxNames = 1 << 16;

std::string Quoted(const std::vector<std::uint8_t>& text) {
  std::string quoted = "\"";
  // The last byte is the NUL and is left out. A text of 40 characters has 41 bytes and is shown
  // whole; one of 41 has 42 bytes, so it is cut to 40 and gets the dots.
  for (std::size_t i = 0; i + 1 < text.size() && i < 40; ++i) quoted += static_cast<char>(text[i]);
  return quoted + (text.size() > 41 ? "...\"" : "\"");
}

}  // namespace

RequestSnapshot::RequestSnapshot(const std::uint8_t* request) {
  if (request == nullptr) return;
  Keep("the ImportRequest", request, kRequestSize);
  KeepText("the Directory text", TextAt(load_u32_le(request + kRequestDirectory)));
  const auto count = load_i32_le(request + kRequestFileCount);
  const auto* names = reinterpret_cast<const std::uint8_t*>(
      static_cast<std::uintptr_t>(load_u32_le(request + kRequestFileNames)));
  // The request and the Directory text are kept even without names, and a negative count never
  // reaches the size conversion below.
  if (names == nullptr || count <= 0) return;
  const std::int32_t kept = std::min(count, kMaxNames);
  Keep("the array of file names", names, static_cast<std::size_t>(kept) * 4);
  for (std::int32_t i = 0; i < kept; ++i)
    KeepText("file name " + std::to_string(i + 1),
             TextAt(load_u32_le(names + 4 * static_cast<std::size_t>(i))));
}

void RequestSnapshot::Keep(std::string what, const std::uint8_t* at, std::size_t size) {
  lent_.push_back({std::move(what), at, std::vector<std::uint8_t>(at, at + size)});
}

void RequestSnapshot::KeepText(std::string what, const char* text) {
  if (text == nullptr) return;
  std::size_t length = 0;
  while (length < kMaxTextScan && text[length] != '\0') ++length;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text);
  Keep(std::move(what), bytes, length + 1);
  // The label quotes the copy, so it shows the old text even after the plug-in overwrites it.
  lent_.back().what += " " + Quoted(lent_.back().bytes);
}

std::vector<std::string> RequestSnapshot::Changes() const {
  std::vector<std::string> changes;
  for (const Lent& lent : lent_) {
    const auto differs = std::mismatch(lent.bytes.begin(), lent.bytes.end(), lent.at);
    if (differs.first == lent.bytes.end()) continue;
    const auto offset = static_cast<std::size_t>(differs.first - lent.bytes.begin());
    changes.push_back(lent.what + ": byte " + std::to_string(offset) + " is " +
                      HexText(*differs.second, 2) + ", was " + HexText(*differs.first, 2));
  }
  return changes;
}

}  // namespace varlo::harness
