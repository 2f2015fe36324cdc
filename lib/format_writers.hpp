// The writers behind MakeRecordWriter, one file each.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lib/record_writers.hpp"

namespace varlo::lib {

std::unique_ptr<RecordWriter> MakeRecWriter(const WriterSettings& settings);
std::unique_ptr<RecordWriter> MakeWavWriter(const WriterSettings& settings);
std::unique_ptr<RecordWriter> MakeCsvWriter(const WriterSettings& settings);
std::unique_ptr<RecordWriter> MakeH5Writer(const WriterSettings& settings);

// The text attribute `name` of the root group of the HDF5 file at `path`; nullopt when the
// file cannot be opened as HDF5 (then `why` says so) or has no such text (then `why` stays
// empty).
std::optional<std::string> H5RootText(const std::string& path, const char* name, std::string& why);

}  // namespace varlo::lib
