// The interpreter keeps its own signal handlers. The tool's safe output takes over SIGINT,
// SIGTERM, SIGHUP, SIGPIPE and SIGABRT (common/cleaned_signals.hpp) when it first creates a
// temporary, so that an interruption or an abort removes the temporaries in flight and ends
// the process as the signal would have. In a Python process that holds only while a
// conversion runs: before the first conversion starts and after the last one ends, the
// handlers the process had (Python's KeyboardInterrupt, a Dask worker's shutdown, the
// fault handler's SIGABRT) stand again.
#pragma once

namespace varlo::python {

class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

}  // namespace varlo::python
