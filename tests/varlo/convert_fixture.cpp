/*
 * Turns recordings and converted outputs into plain values that tests can compare. One side runs
 * the converter directly on an AGE file and renders the captured record as bytes, a name or a
 * rate; the other reads a stored .rec, .wav, .h5 or .csv file back into StoredFrames, with samples
 * interleaved by frame. ReadStored picks the reader by extension, and a reader sets `ok` only once
 * its content has passed its checks, so tests should look at `ok` before the values.
 */
#include "convert_fixture.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <sndfile.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "bytes/le_bytes.hpp"
#include "common/record_naming.hpp"
#include "convert/age_file_converter.hpp"
#include "lib/number_text.hpp"
#include "record/record_header.hpp"
#include "run_program.hpp"

namespace varlo::testing {

// Expects exactly one record from the file. The EXPECT checks do not stop the test, so with no
// record captured the caller gets an empty one instead of a front() on an empty vector.
RecordedRecord CoreRecord(const std::string& path) {
  convert::AgeFileConverter converter;
  RecordingHost host;
  const convert::FileResult result = converter.ConvertAgeFile(path, host);
  EXPECT_EQ(result.outcome, convert::FileOutcome::kConverted) << path;
  EXPECT_EQ(host.records.size(), 1u) << path;
  return host.records.empty() ? RecordedRecord{} : host.records.front();
}

// Header bytes as captured, then four little-endian bytes per sample: the layout ReadRec takes
// apart.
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

// The header holds the rate as the bits of a double in a little-endian 64-bit word, hence the
// bit_cast and not a numeric conversion.
std::string ShortestRate(const RecordedRecord& record) {
  return lib::ShortestText(std::bit_cast<double>(load_u64_le(&record.header[record::kSampleRate])));
}

lib::RecordingFacts FactsOf(const std::string& path) {
  const AgeFile file = AgeFile::Open(path);
  lib::Selection selection;
  EXPECT_EQ(lib::ResolveSelection({}, file, selection), "");
  return lib::GatherFacts(file, selection, path, false);
}

// Directory iteration has no set order; sorting lets callers compare with a fixed list.
std::vector<std::string> DirectoryNames(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Compares bits, not values: identical NaNs match, while 0.0 and -0.0 differ.
bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Empty fields are kept: "a,,b" gives three, and an empty line gives one empty field. Quotes have
// no special meaning.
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

namespace {

StoredFrames ReadRec(const std::string& path) {
  StoredFrames stored;
  const std::string bytes = ReadWholeFile(path);
  if (bytes.size() < record::kHeaderSize) return stored;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  stored.channels = load_i16_le(data + record::kChannelCount);
  // Stops before a trailing piece shorter than one float.
  for (std::size_t at = record::kHeaderSize; at + 4 <= bytes.size(); at += 4) {
    stored.values.push_back(load_f32_le(data + at));
  }
  // The header's sample count says how many frames follow.
  stored.ok =
      stored.channels > 0 && static_cast<std::size_t>(load_u64_le(data + record::kSampleCount)) *
                                     static_cast<std::size_t>(stored.channels) ==
                                 stored.values.size();
  return stored;
}

StoredFrames ReadWav(const std::string& path) {
  StoredFrames stored;
  // libsndfile wants the info zeroed before opening for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return stored;
  stored.channels = info.channels;
  stored.values.resize(static_cast<std::size_t>(info.frames * info.channels));
  // Counts frames, not single samples, so a short read leaves `ok` false.
  stored.ok = sf_readf_float(file, stored.values.data(), info.frames) == info.frames;
  sf_close(file);
  return stored;
}

StoredFrames ReadH5(const std::string& path) {
  StoredFrames stored;
  // Silences HDF5's own error printing, since failures here show in the returned ids and statuses.
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  if (file < 0) return stored;
  const hid_t samples = H5Dopen2(file, "samples", H5P_DEFAULT);
  const hid_t space = H5Dget_space(samples);
  hsize_t dims[2] = {0, 0};
  // Rows are frames and columns are channels; a dataset of any other rank leaves `ok` false.
  if (samples >= 0 && H5Sget_simple_extent_ndims(space) == 2) {
    H5Sget_simple_extent_dims(space, dims, nullptr);
    stored.channels = static_cast<int>(dims[1]);
    stored.values.resize(static_cast<std::size_t>(dims[0] * dims[1]));
    // An empty dataset counts as read, with nothing to fetch.
    stored.ok = stored.values.empty() || H5Dread(samples, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL,
                                                 H5P_DEFAULT, stored.values.data()) >= 0;
  }
  const hid_t attribute = H5Aopen(file, "start_time", H5P_DEFAULT);
  const hid_t type = H5Tcopy(H5T_C_S1);
  // With a variable-length type HDF5 allocates the string itself, so it must go back through
  // H5free_memory.
  H5Tset_size(type, H5T_VARIABLE);
  H5Tset_cset(type, H5T_CSET_UTF8);
  char* text = nullptr;
  if (attribute >= 0 && H5Aread(attribute, type, &text) >= 0 && text != nullptr) {
    stored.start = text;
    H5free_memory(text);
  }
  H5Tclose(type);
  H5Aclose(attribute);
  H5Sclose(space);
  H5Dclose(samples);
  H5Fclose(file);
  return stored;
}

StoredFrames ReadCsv(const std::string& path) {
  StoredFrames stored;
  std::ifstream in(path);
  bool header = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# start: ", 0) == 0) stored.start = line.substr(9);
    if (!line.empty() && line[0] == '#') continue;
    const std::vector<std::string> fields = Fields(line);
    if (!header) {
      // The first column is not a channel: a header of four fields means three channels, and the
      // rows below skip field 0 likewise.
      stored.channels = static_cast<int>(fields.size()) - 1;
      header = true;
      continue;
    }
    for (std::size_t c = 1; c < fields.size(); ++c) {
      float value = 0;
      const auto [end, error] =
          std::from_chars(fields[c].data(), fields[c].data() + fields[c].size(), value);
      // A field must parse to its last character; otherwise reading ends with `ok` still false and
      // the earlier values kept.
      if (error != std::errc() || end != fields[c].data() + fields[c].size()) return stored;
      stored.values.push_back(value);
    }
  }
  stored.ok = header;
  return stored;
}

}  // namespace

StoredFrames ReadStored(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  if (extension == ".rec") return ReadRec(path);
  if (extension == ".wav") return ReadWav(path);
  if (extension == ".h5") return ReadH5(path);
  if (extension == ".csv") return ReadCsv(path);
  return {};
}

// Fills every channel slot, not just the first `channels`. Scales vary by channel and mostly by
// sign, so a mix-up shows in the samples: channel 2 gets 1.0 for positive and 1.75 for negative,
// though channel 4 gets 1.5 for both.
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
    // Cycles through codes 0 to 5, so channel 7 gets 1.
    spec.channels[k].gain_code = static_cast<std::uint8_t>(k % 6);
    spec.channels[k].id_number = static_cast<std::uint16_t>(k);
  }
  return spec;
}

}  // namespace varlo::testing
