// The faults of the test plug-in that concern what a batch carries: each is compiled in by
// its ZPKTEST_ definition and imitates one mistake an author could make in the header
// translation, the sample conversion or the handling of the host's request, on top of the
// portable core's correct batch. Without a fault definition every hook does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "convert/age_file_converter.hpp"
#include "convert/record_sink.hpp"

namespace zpktest {

// Before the batch, with the host's ImportRequest.
void OnRequest(const std::uint8_t* request);
// Before each file, with the path the batch reads it from.
void OnFileStarting(const std::string& path);
// The RecordHeader on its way to the host's CreateRecord.
void OnRecordHeader(std::uint8_t* header);
// Each block of samples on its way to the host's WriteSamples.
void OnSamples(float* block, std::int32_t channels, std::int32_t frames);
// After each file, before its progress report; `host` takes what the fault adds.
void OnFileDone(const varlo::convert::FileResult& result, varlo::convert::RecordSink& host);

}  // namespace zpktest
