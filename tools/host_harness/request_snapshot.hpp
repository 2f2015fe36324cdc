// What a host lends the plug-in with an ImportRequest, copied before the call: the 40
// request bytes, the Directory text, the array of file names and every name, each text with
// its terminating NUL. The plug-in may read all of it and write none of it (ResultOut is
// not lent, it is the plug-in's to write); after the call the copy shows what was changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varlo::harness {

class RequestSnapshot {
 public:
  explicit RequestSnapshot(const std::uint8_t* request);

  // One line per changed item, naming the first changed byte and its old and new value:
  // "file name 4 \"int24-16ch.dat  \": byte 14 is 0x00, was 0x20". Empty when nothing changed.
  std::vector<std::string> Changes() const;

 private:
  struct Lent {
    std::string what;
    const std::uint8_t* at = nullptr;
    std::vector<std::uint8_t> bytes;
  };
  void Keep(std::string what, const std::uint8_t* at, std::size_t size);
  void KeepText(std::string what, const char* text);

  std::vector<Lent> lent_;
};

}  // namespace varlo::harness
