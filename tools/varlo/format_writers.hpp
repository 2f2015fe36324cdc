// The writers behind MakeRecordWriter, one file each.
#pragma once

#include <memory>

#include "record_writers.hpp"

namespace varlo::cli {

std::unique_ptr<RecordWriter> MakeRecWriter(const WriterSettings& settings);
std::unique_ptr<RecordWriter> MakeWavWriter(const WriterSettings& settings);
std::unique_ptr<RecordWriter> MakeCsvWriter(const WriterSettings& settings);
std::unique_ptr<RecordWriter> MakeH5Writer(const WriterSettings& settings);

}  // namespace varlo::cli
