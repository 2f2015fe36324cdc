// Unloading: the statically linked C++ runtime takes its emergency exception pool from the
// process heap when the library loads and would leave it behind on every FreeLibrary, so a
// host that loads and unloads plug-ins would grow by some 19 KB each time. Handing the pool
// back is the runtime's own housekeeping; no plug-in state is touched. At process exit
// (reserved not null) the heap goes away anyway and nothing is done.
#include <windows.h>

namespace __gnu_cxx {
void __freeres();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}
