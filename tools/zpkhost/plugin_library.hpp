// A loaded plug-in DLL, its exports called through the watching thunk, and the host's own
// statement of the boundary, all from the shared host harness; zpkhost names them as its
// own. The validator checks the plug-in against that statement, never against the
// plug-in's headers.
#pragma once

#include <string>

#include "host_harness/host_abi.hpp"
#include "host_harness/import_request.hpp"
#include "host_harness/plugin_library.hpp"

namespace zpkhost {

using varlo::harness::AddressWord;
using varlo::harness::Export;
using varlo::harness::ExportNames;
using varlo::harness::ExportSpec;
using varlo::harness::FullPath;
using varlo::harness::ImportRequestImage;
using varlo::harness::InfoBytes;
using varlo::harness::InfoText;
using varlo::harness::kExports;
using varlo::harness::kInfoFileFilter;
using varlo::harness::kInfoFormatName;
using varlo::harness::kInfoPluginName;
using varlo::harness::kInfoSize;
using varlo::harness::kInfoSizeField;
using varlo::harness::kInfoTypeKey;
using varlo::harness::kInfoVersion;
using varlo::harness::kInfoWord24;
using varlo::harness::kInfoWord28;
using varlo::harness::kRequestSize;
using varlo::harness::PluginLibrary;
using varlo::harness::SpecOf;

// The directory of the running program, ending in a backslash.
std::string ProgramDirectory();

}  // namespace zpkhost
