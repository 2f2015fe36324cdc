// The ImportRequest a host builds: the buffer is what the plug-in receives. Fields not set
// hold zero, or the filler of set_unread_words.
#pragma once

#include <array>
#include <cstdint>

#include "bytes/le_bytes.hpp"
#include "host_harness/host_abi.hpp"

namespace varlo::harness {

class ImportRequestImage {
 public:
  ImportRequestImage() { bytes_.fill(0); }

  void set_directory(const char* directory) { Put(kRequestDirectory, AddressWord(directory)); }
  void set_files(const char* const* names, std::int32_t count) {
    Put(kRequestFileNames, AddressWord(names));
    Put(kRequestFileCount, static_cast<std::uint32_t>(count));
  }
  void set_callback(ProgressFunction callback, void* user_data) {
    Put(kRequestCallback, FunctionWord(callback));
    Put(kRequestUserData, AddressWord(user_data));
  }
  void set_result_out(std::int32_t* result) { Put(kRequestResultOut, AddressWord(result)); }
  // Fills the words the plug-in must not read, so a plug-in that reads them gets garbage.
  void set_unread_words(std::uint32_t value) {
    for (std::size_t offset : {kRequestWord0, kRequestWord16, kRequestWord20, kRequestWord24})
      Put(offset, value);
  }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }

 private:
  void Put(std::size_t offset, std::uint32_t value) { varlo::store_u32_le(&bytes_[offset], value); }
  std::array<std::uint8_t, kRequestSize> bytes_;
};

}  // namespace varlo::harness
