// The POSIX signals after which no temporary of the safe output stays: its handler removes
// the temporaries in flight, then lets the signal end the process as it would have. SIGABRT
// is among them, so that an abort (std::terminate's, an assertion's) leaves nothing either.
// A caller that puts its own handlers back around a conversion (the Python module) keeps
// to the same list.
#pragma once

#include <signal.h>

#include <array>

namespace varlo::output {

inline constexpr std::array<int, 5> kCleanedSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT};

}  // namespace varlo::output
