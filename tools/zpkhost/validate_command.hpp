// zpkhost validate: every check in a child process of its own, one line per check.
#pragma once

#include <string>
#include <vector>

namespace zpkhost {

int RunValidate(const std::vector<std::string>& arguments);

}  // namespace zpkhost
