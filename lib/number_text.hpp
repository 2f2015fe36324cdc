// Numbers as people and other programs read them back: the shortest text that gives the
// very same value again.
#pragma once

#include <charconv>
#include <string>

namespace varlo::lib {

template <typename T>
std::string ShortestText(T value) {
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// A float32 widened so that printing the double gives the float's own shortest text
// (1e-06 rather than 9.999999974752427e-07); it narrows back to the same float.
inline double ReadableDouble(float value) {
  const std::string text = ShortestText(value);
  double widened = 0;
  std::from_chars(text.data(), text.data() + text.size(), widened);
  return widened;
}

}  // namespace varlo::lib
