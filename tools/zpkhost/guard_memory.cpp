/*
 * Places memory next to inaccessible pages and turns a fault on such a page into a message saying
 * what the memory was. GuardedBlock and ForbiddenPage register their page ranges in one
 * process-wide list, which OnGuardFault searches when an access violation arrives. Faults outside
 * the active ranges pass on, and OnCrash reports those that nothing else handles.
 * InstallFaultReporting has to run before the guarded memory is touched, or a fault ends the
 * process without these messages. Both handlers end the process and do not resume the faulting
 * code.
 */
#include "guard_memory.hpp"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "check_report.hpp"
#include "common/text_format.hpp"

namespace zpkhost {
namespace {

using varlo::text::HexText;

// Covers begin up to but not including end. A dropped guard stays in the list as inactive, because
// its index is its id and erasing it would shift the ids of later guards.
struct Guard {
  std::uintptr_t begin = 0, end = 0;
  std::string meaning;
  bool active = false;
};

std::vector<Guard>& Guards() {
  static std::vector<Guard> guards;
  return guards;
}

int AddGuard(const void* begin, std::size_t size, std::string meaning) {
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  Guards().push_back({start, start + size, std::move(meaning), true});
  return static_cast<int>(Guards().size()) - 1;
}

void DropGuard(int id) {
  // An id of -1 means nothing was registered, as for a block that was never revoked.
  if (id >= 0) Guards()[static_cast<std::size_t>(id)].active = false;
}

std::size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

std::string ModuleOf(const void* address) {
  HMODULE module = nullptr;
  // Finds the module by an address inside it. The reference count is left alone, so there is no
  // handle to release.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<const char*>(address), &module))
    return "no module";
  char name[MAX_PATH];
  const DWORD length = GetModuleFileNameA(module, name, sizeof name);
  std::string path(name, length);
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

[[noreturn]] void EndProcess(DWORD code) {
  // TerminateProcess does not flush the C runtime's buffers, so the message would be lost without
  // this. It also runs no DLL detach code, which keeps a plug-in in a broken state from running
  // again.
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), code);
  ExitProcess(code);
}

[[noreturn]] void EndProcess(CheckExit exit) {
  EndProcess(static_cast<DWORD>(exit));
}

LONG CALLBACK OnGuardFault(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  if (record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  // For an access violation, element 0 tells the kind of access and element 1 the address touched.
  const std::uintptr_t address = record.ExceptionInformation[1];
  for (const Guard& guard : Guards()) {
    if (!guard.active || address < guard.begin || address >= guard.end) continue;
    const char* access = record.ExceptionInformation[0] == 1 ? "wrote" : "read";
    std::printf("%sthe plug-in %s %s (address %s, from code in %s)\n", kFailPrefix, access,
                guard.meaning.c_str(), HexText(address).c_str(),
                ModuleOf(record.ExceptionAddress).c_str());
    // Ending here keeps the plug-in's own exception handlers from swallowing the fault, since
    // vectored handlers run before frame-based ones.
    EndProcess(CheckExit::kGuardTouched);
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

std::string Where(const void* code) {
  return "at " + HexText(reinterpret_cast<std::uintptr_t>(code)) + " (" +
         (code == nullptr ? "a call through a null pointer" : ModuleOf(code)) + ")";
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  std::string what;
  if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.NumberParameters >= 2) {
    const ULONG_PTR kind = record.ExceptionInformation[0];
    what = std::string("an access violation ") +
           (kind == 1   ? "writing"
            : kind == 8 ? "executing"
                        : "reading") +
           " address " + HexText(record.ExceptionInformation[1]);
  } else {
    what = "exception " + ExceptionText(static_cast<std::uint32_t>(record.ExceptionCode));
  }
  std::printf("%scrashed with %s %s\n", kFailPrefix, what.c_str(),
              Where(record.ExceptionAddress).c_str());
  // The exception code becomes the exit code, so the parent process can tell the kind of crash.
  EndProcess(record.ExceptionCode);
}

}  // namespace

void InstallFaultReporting() {
  // Keeps Windows from opening error dialogs, which would leave an unattended check waiting for a
  // click.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  AddVectoredExceptionHandler(1, &OnGuardFault);
  SetUnhandledExceptionFilter(&OnCrash);
}

GuardedBlock::GuardedBlock(std::size_t size, std::string beyond_meaning) : size_(size) {
  const std::size_t page = PageSize();
  // Rounds the size up to whole pages and adds one for the guard. With 4096-byte pages a 40-byte
  // block takes 2 pages and data_ is base_ + 4056, so byte 40 is the first that faults. The start
  // is therefore only as aligned as the size allows, and the slack before it stays accessible.
  pages_ = (size + page - 1) / page + 1;
  base_ = static_cast<std::uint8_t*>(
      VirtualAlloc(nullptr, pages_ * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (base_ == nullptr) {
    std::printf("%sthe validator cannot allocate %zu bytes\n", kFailPrefix, pages_ * page);
    EndProcess(CheckExit::kValidatorFailed);
  }
  std::uint8_t* guard = base_ + (pages_ - 1) * page;
  DWORD old = 0;
  VirtualProtect(guard, page, PAGE_NOACCESS, &old);
  data_ = guard - size;
  guard_id_ = AddGuard(guard, page, std::move(beyond_meaning));
}

GuardedBlock::~GuardedBlock() {
  // The guards go before the memory does, since Windows may hand the same addresses to a later
  // allocation and a fault there would get the old meaning.
  DropGuard(guard_id_);
  DropGuard(revoked_id_);
  VirtualFree(base_, 0, MEM_RELEASE);
}

void GuardedBlock::Revoke(std::string meaning) {
  const std::size_t page = PageSize();
  DWORD old = 0;
  // Covers all pages before the guard page, including the slack in front of data_. The pages stay
  // allocated until destruction, so the addresses are not reused and a stale pointer keeps
  // faulting. The host must not use data() after this either.
  VirtualProtect(base_, (pages_ - 1) * page, PAGE_NOACCESS, &old);
  revoked_id_ = AddGuard(base_, (pages_ - 1) * page, std::move(meaning));
}

ForbiddenPage::ForbiddenPage(std::string meaning) {
  // Committed without access rights, so reads and writes both fault, while the address itself can
  // be passed around and compared.
  page_ = VirtualAlloc(nullptr, PageSize(), MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
  guard_id_ = AddGuard(page_, PageSize(), std::move(meaning));
}

ForbiddenPage::~ForbiddenPage() {
  DropGuard(guard_id_);
  VirtualFree(page_, 0, MEM_RELEASE);
}

}  // namespace zpkhost
