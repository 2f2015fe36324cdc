// The five entry points of ZPK.In.VarLo.dll. The host finds them by name (plain or
// stdcall-decorated) or by ordinal; the module-definition file lists both names of each.
// They are called from one host thread, one at a time, never from inside a host service or
// the progress callback. No exception leaves any of them.
#pragma once

#include <cstdint>

#include "batch/host_table.hpp"

#if defined(__GNUC__) && defined(__i386__)
// The entry points: arguments pushed last to first and removed by the plug-in.
#define VARLO_STDCALL __attribute__((stdcall))
// The host's services and its progress callback: the plug-in removes the arguments.
#define VARLO_CDECL __attribute__((cdecl))
#else
#define VARLO_STDCALL
#define VARLO_CDECL
#endif

extern "C" {

// Fills the 32-byte PluginInfo at `info` (owned by the host; nothing is read from it). The
// texts it points to are the library's own and stay unchanged while it is loaded; every call
// hands out the same addresses. Always answers 0; a null `info` is left alone.
std::int32_t VARLO_STDCALL ZPK_GetInfo(std::uint8_t* info);

// Runs one batch described by the ImportRequest at `request` (read, never written; only
// the int32 at its ResultOut receives an answer). Answers 1 when the host refused data, when
// a service the batch needs is not bound, or when the request is null; otherwise 0.
std::int32_t VARLO_STDCALL ZPK_Import(const std::uint8_t* request);

// Copies the host's service pointers (version 1, at least 12 entries, at most 19 read).
// The array may go away once this returns. Answers 0 when bound, 1 when refused; a refused
// call leaves the services bound before in place.
std::int32_t VARLO_STDCALL ZPK_Init(std::int32_t version,
                                    const varlo::plugin::ServiceEntry* entries, std::int32_t count);

// Accepts any file: answers 0 without looking at its arguments.
std::int32_t VARLO_STDCALL ZPK_Probe(const void* first, const void* second, std::int32_t third,
                                     const void* fourth, const void* fifth);

// Forgets the last batch's progress callback and user data; the bound services stay.
void VARLO_STDCALL ZPK_Shutdown();

}  // extern "C"
