// zpkhost import: one batch through the plug-in, each record stored as DIR/<name>.rec.
#pragma once

#include <string>
#include <vector>

namespace zpkhost {

int RunImport(const std::vector<std::string>& arguments);

// The plug-in beside the program, as the host application would find it.
std::string DefaultPluginPath();

}  // namespace zpkhost
