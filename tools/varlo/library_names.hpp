// The command line speaks the library's words: its commands use the library's types and
// rules by their own names, as the library states them.
#pragma once

namespace varlo::lib {}

namespace varlo::cli {
using namespace varlo::lib;
}  // namespace varlo::cli
