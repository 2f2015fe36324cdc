// The writers behind MakeRecordWriter, one file each.
#pragma once

#include <memory>

#include "lib/record_writers.hpp"

namespace varlo::lib {

std::unique_ptr<RecordWriter> MakeRecWriter(const WriterSettings& settings);
std::unique_ptr<RecordWriter> MakeWavWriter(const WriterSettings& settings);
std::unique_ptr<RecordWriter> MakeCsvWriter(const WriterSettings& settings);
std::unique_ptr<RecordWriter> MakeH5Writer(const WriterSettings& settings);

}  // namespace varlo::lib
