/*
 * Finds the running program's directory by cutting its module path after the last separator, with
 * ".\" when the path is unavailable or truncated.
 */
#include "plugin_library.hpp"

#include <windows.h>

namespace zpkhost {

std::string ProgramDirectory() {
  char name[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, name, sizeof name);
  std::string path(name, length < sizeof name ? length : 0);
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
}

}  // namespace zpkhost
