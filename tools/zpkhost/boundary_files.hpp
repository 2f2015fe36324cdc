// The files of the validator's batch check: one table that walks every rule of the header
// translation and of the sample conversion to its boundaries, one small file per row. The
// rows cover every form of the stored year and the cut-offs of the stored start, every
// interval code and clock field out of range, every channel count with and without frames,
// every gain code, distinct values (NaN payloads among them) in every header field the
// RecordHeader carries, factors of every sign, zero, infinite, NaN and too small to divide
// by 256, so that every vector path runs, sample words of every kind, and every frame count
// the 2000-frame pieces split awkwardly, short, trailing, missing and unreadable files.
#pragma once

#include <vector>

#include "sample_files.hpp"

namespace zpkhost {

// Every row, named "<rule>-<value>.dat" with the rule it tests in `about`.
std::vector<SampleFile> BoundaryFiles();

// The files the host scenarios and the import cycles run over, in the order the scenarios
// count their records in: a few of every kind a batch meets, taken from the table.
std::vector<SampleFile> ScenarioFiles();

// The scenario file whose name the scenarios hand over with trailing blanks.
inline constexpr char kScenarioNameWithBlanks[] = "channels-16-before-1970.dat";

}  // namespace zpkhost
