#include "check_runs.hpp"

#include <chrono>
#include <cstring>
#include <limits>
#include <sstream>

#include "check_report.hpp"
#include "child_process.hpp"
#include "common/text_format.hpp"

namespace zpkhost {
namespace {

// After this many cases that ended the check's process, its remaining cases are left out:
// a plug-in that hangs in every case would otherwise cost a timeout per case.
constexpr int kMaxCrashedCases = 16;
constexpr int kMaxHungCases = 3;

// What one process printed: the failures before its last announced case, those after it,
// and that case.
struct ChildLines {
  std::vector<std::string> settled;
  std::vector<std::string> in_last_case;
  std::string info;
  int last_case = -1;
  std::string last_case_name;
  std::string last_progress;  // since the last case began
};

ChildLines ReadChildLines(const std::string& output) {
  ChildLines lines;
  std::stringstream stream(output);
  for (std::string line; std::getline(stream, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto after = [&](const char* prefix) {
      return line.rfind(prefix, 0) == 0 ? line.substr(std::strlen(prefix)) : std::string();
    };
    const std::string rest = after(kCasePrefix);
    const std::size_t blank = rest.find(' ');
    // A case line whose number is not one is no case line: lines the plug-in prints itself
    // must not move the case the check resumes from.
    if (const auto index =
            varlo::text::ParseWholeNumber(rest.substr(0, blank), std::numeric_limits<int>::max())) {
      lines.settled.insert(lines.settled.end(), lines.in_last_case.begin(),
                           lines.in_last_case.end());
      lines.in_last_case.clear();
      lines.last_case = static_cast<int>(*index);
      lines.last_case_name = blank == std::string::npos ? rest : rest.substr(blank + 1);
      lines.last_progress.clear();
    } else if (const std::string progress = after(kProgressPrefix); !progress.empty()) {
      lines.last_progress = progress;
    } else if (const std::string failure = after(kFailPrefix); !failure.empty()) {
      lines.in_last_case.push_back(failure);
    } else if (const std::string info = after(kInfoPrefix); !info.empty()) {
      lines.info = info;
    }
  }
  return lines;
}

// Why a process that gave no verdict of its own ended; "" when it gave one.
std::string AbnormalEnd(const ChildResult& child, const ChildLines& lines,
                        std::uint32_t idle_limit_seconds) {
  if (child.timed_out)
    return "made no progress for " + std::to_string(idle_limit_seconds) + " s" +
           (lines.last_progress.empty() ? "" : " in " + lines.last_progress) +
           ": the plug-in hangs (the check was ended)";
  if (child.exit_code == static_cast<std::uint32_t>(CheckExit::kGuardTouched))
    return "the check process ended at a guard the plug-in touched";
  if (child.exit_code > static_cast<std::uint32_t>(CheckExit::kGuardTouched))
    return "the check process ended with exception " + ExceptionText(child.exit_code);
  return "";
}

}  // namespace

CheckRun RunCheckCases(const CheckRunSpec& spec) {
  CheckRun run;
  int first_case = 0, crashes = 0, hangs = 0;
  for (;;) {
    std::string command = QuoteArgument(spec.program) + " validate --check " + spec.check +
                          " --plugin " + QuoteArgument(spec.plugin);
    if (first_case > 0) command += " --from-case " + std::to_string(first_case);
    const auto began = std::chrono::steady_clock::now();
    const ChildResult child = RunChild(command, spec.idle_limit_seconds * 1000);
    run.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    if (!child.started) {
      run.failures.push_back(child.error);
      return run;
    }
    ChildLines lines = ReadChildLines(child.output);
    run.info = lines.info;
    run.failures.insert(run.failures.end(), lines.settled.begin(), lines.settled.end());
    const std::string abnormal = AbnormalEnd(child, lines, spec.idle_limit_seconds);
    const bool inside_case = !abnormal.empty() && lines.last_case >= 0;
    // A crash report the process printed itself says more than its exit status.
    if (!abnormal.empty() && (child.timed_out || lines.in_last_case.empty()))
      lines.in_last_case.push_back(abnormal);
    for (const std::string& failure : lines.in_last_case)
      run.failures.push_back(inside_case ? lines.last_case_name + ": " + failure : failure);
    if (abnormal.empty() && child.exit_code != 0 && run.failures.empty())
      run.failures.push_back("the check ended with status " + std::to_string(child.exit_code));
    if (!inside_case) return run;
    const bool hung = child.timed_out;
    if (hung ? ++hangs >= kMaxHungCases : ++crashes >= kMaxCrashedCases) {
      run.failures.push_back("the check's remaining cases were not run after " +
                             std::to_string(hung ? hangs : crashes) +
                             (hung ? " hangs" : " crashes"));
      return run;
    }
    first_case = lines.last_case + 1;
  }
}

}  // namespace zpkhost
