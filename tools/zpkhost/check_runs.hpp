// How the validator runs one check: in a process of its own (zpkhost validate --check NAME),
// reading back what the process printed. A process is ended only when it has printed
// nothing (no case, no progress) for the idle limit; one that goes on printing runs as long
// as it needs, however busy the machine. A check made of cases (see CaseRunner) that ends
// inside a case, because the plug-in crashed, touched guarded memory or hung, has that case
// reported by its name and is started again from the next case, so one crash costs one case.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zpkhost {

struct CheckRunSpec {
  std::string program;  // zpkhost.exe itself
  std::string check;
  std::string plugin;
  std::uint32_t idle_limit_seconds = 60;
};

struct CheckRun {
  std::vector<std::string> failures;  // in the order the processes found them
  std::string info;                   // the summary of the last process
  double seconds = 0;                 // how long its processes ran, together
};

CheckRun RunCheckCases(const CheckRunSpec& spec);

}  // namespace zpkhost
