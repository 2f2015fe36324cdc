#include "convert_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>

#include "bytes/le_bytes.hpp"
#include "common/record_naming.hpp"
#include "convert/age_file_converter.hpp"
#include "lib/number_text.hpp"
#include "record/record_header.hpp"

namespace varlo::testing {

RecordedRecord CoreRecord(const std::string& path) {
  convert::AgeFileConverter converter;
  RecordingHost host;
  const convert::FileResult result = converter.ConvertAgeFile(path, host);
  EXPECT_EQ(result.outcome, convert::FileOutcome::kConverted) << path;
  EXPECT_EQ(host.records.size(), 1u) << path;
  return host.records.empty() ? RecordedRecord{} : host.records.front();
}

std::string RecBytes(const RecordedRecord& record) {
  std::string bytes(record.header.begin(), record.header.end());
  for (const float value : record.samples) {
    std::uint8_t word[4];
    store_f32_le(word, value);
    bytes.append(reinterpret_cast<const char*>(word), 4);
  }
  return bytes;
}

std::string RecordName(const RecordedRecord& record) {
  return naming::RecordBaseName(record.header);
}

std::string ShortestRate(const RecordedRecord& record) {
  return lib::ShortestText(std::bit_cast<double>(load_u64_le(&record.header[record::kSampleRate])));
}

lib::RecordingFacts FactsOf(const std::string& path) {
  const AgeFile file = AgeFile::Open(path);
  lib::Selection selection;
  EXPECT_EQ(lib::ResolveSelection({}, file, selection), "");
  return lib::GatherFacts(file, selection, path, false);
}

std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  for (std::size_t from = 0;;) {
    const std::size_t comma = line.find(',', from);
    fields.push_back(line.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return fields;
}

age::HeaderSpec ScaledSpec(std::int8_t channels, std::uint16_t id) {
  age::HeaderSpec spec;
  spec.year = 21;  // 2021
  spec.month = 3;
  spec.day = 4;
  spec.hour = 5;
  spec.minute = 6;
  spec.second = 7;
  spec.channel_count = channels;
  spec.id_number = id;
  spec.free_text = "fixture";
  for (std::size_t k = 0; k < age::kMaxChannels; ++k) {
    spec.channels[k].pos_scale = 0.5f + 0.25f * static_cast<float>(k);
    spec.channels[k].neg_scale = 2.0f - 0.125f * static_cast<float>(k);
    spec.channels[k].gain_code = static_cast<std::uint8_t>(k % 6);
    spec.channels[k].id_number = static_cast<std::uint16_t>(k);
  }
  return spec;
}

}  // namespace varlo::testing
