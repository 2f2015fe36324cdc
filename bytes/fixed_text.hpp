// Fixed-length text fields: N single-byte characters padded on the right with blanks and
// without terminator. Only the space counts as a blank; every other byte is content.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "bytes/byte_fields.hpp"

namespace varlo {

// C texts are read at most this far, whatever the field's size.
inline constexpr std::size_t kMaxCStringScan = 4096;

template <std::size_t N>
class FixedText {
 public:
  static constexpr std::size_t kCapacity = N;

  FixedText() { Clear(); }

  void Clear() { chars_.fill(kBlank); }

  // The field's content: text cut or blank-padded to N characters.
  void Assign(std::string_view text) { PadOrCut(std::span<char>(chars_), text); }

  // Blanks, then the C text's characters up to its NUL, the field's end or 4096 characters.
  // A null text leaves the field blank.
  void CopyCString(const char* text) {
    Clear();
    if (text == nullptr) return;
    const std::size_t limit = std::min(N, kMaxCStringScan);
    for (std::size_t i = 0; i < limit && text[i] != '\0'; ++i) chars_[i] = text[i];
  }

  std::string_view all() const { return {chars_.data(), N}; }
  std::string_view trimmed() const { return TrimmedText(all()); }
  bool empty() const { return trimmed().empty(); }

  char* data() { return chars_.data(); }
  const char* data() const { return chars_.data(); }

 private:
  std::array<char, N> chars_;
};

}  // namespace varlo
