// `varlo convert --per day` and `--per hour`: every input's header read first, the periods
// planned (period_plan.hpp), each output named by its identifier and period, judged with
// --skip-existing, and made from its runs of frames, file after file, gaps filled with NaN.
// Outputs convert at once with -j, as files do with --per file.
#pragma once

#include <string>
#include <vector>

#include "lib/convert_command.hpp"
#include "lib/convert_job.hpp"
#include "lib/reports.hpp"

namespace varlo::lib {

// Appends one outcome per input the reader refuses, then one per output, by identifier and
// time. `directory` is the output directory with its trailing '/'.
void ConvertByPeriod(const std::vector<InputFile>& inputs, const std::string& directory,
                     const ConvertOptions& options, Reports& reports,
                     std::vector<JobOutcome>& outcomes);

}  // namespace varlo::lib
