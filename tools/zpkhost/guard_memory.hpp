// Memory laid out so that a plug-in touching what it should not faults at once: blocks
// that end right before an inaccessible page, and pages made inaccessible after use. A
// fault on a registered guard is reported with what that memory was, then the check's
// process ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zpkhost {

// Installs the handlers that report faults (and every other crash) on stdout. Once per
// check process.
void InstallFaultReporting();

// A block of size bytes whose last byte sits just before an inaccessible page; the block
// itself is readable and writable. Released on destruction.
class GuardedBlock {
 public:
  GuardedBlock(std::size_t size, std::string beyond_meaning);
  ~GuardedBlock();
  GuardedBlock(const GuardedBlock&) = delete;
  GuardedBlock& operator=(const GuardedBlock&) = delete;

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // Makes the whole block inaccessible too; a later touch is reported with meaning.
  void Revoke(std::string meaning);

 private:
  std::uint8_t* base_ = nullptr;
  std::size_t pages_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  int guard_id_ = -1;
  int revoked_id_ = -1;
};

// One inaccessible page: an address the plug-in must not touch.
class ForbiddenPage {
 public:
  explicit ForbiddenPage(std::string meaning);
  ~ForbiddenPage();
  ForbiddenPage(const ForbiddenPage&) = delete;
  ForbiddenPage& operator=(const ForbiddenPage&) = delete;
  void* address() const { return page_; }

 private:
  void* page_ = nullptr;
  int guard_id_ = -1;
};

}  // namespace zpkhost
