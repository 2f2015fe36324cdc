// The batch on arbitrary requests: directory and name texts of any length and content
// (texts without a NUL in their first 4096 bytes included), null entries, a null array, any
// file count, and a host and a progress callback that answer whatever the input says. The
// names reach a few real files in a temporary directory, and names that reach nothing.
//
// Every text is an exact-size heap copy, so a read past its NUL or past the scan limit is
// an address-sanitizer report. The host checks the order of every call and the batch's
// answer against a small model of the batch.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "age/age_writer.hpp"
#include "batch/batch.hpp"
#include "bytes/le_bytes.hpp"
#include "fuzz_check.hpp"

namespace {

using namespace varlo;

constexpr std::size_t kField = plugin::kPathFieldSize;
constexpr std::size_t kScanLimit = kMaxCStringScan;

std::string& FileDirectory() {
  static std::string directory;  // ends in '/'
  return directory;
}

void WriteFile(const std::string& name, const age::HeaderSpec& spec, std::size_t sample_bytes,
               std::size_t cut = SIZE_MAX) {
  const age::HeaderBytes header = age::EncodeHeader(spec);
  std::vector<std::uint8_t> bytes(header.begin(), header.end());
  for (std::size_t i = 0; i < sample_bytes; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 37));
  bytes.resize(std::min(bytes.size(), cut));
  std::ofstream out(FileDirectory() + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void MakeFiles() {
  char pattern[] = "/tmp/varlo-fuzz-batch-XXXXXX";
  const char* made = ::mkdtemp(pattern);
  FUZZ_CHECK(made != nullptr);
  FileDirectory() = std::string(made) + "/";
  std::filesystem::create_directory(FileDirectory() + "sub");
  age::HeaderSpec two;
  two.channel_count = 2;
  WriteFile("int.age", two, 2 * 4 * 2100 + 3);
  age::HeaderSpec floats;
  floats.channel_count = 16;
  floats.sample_format = 0xFF;
  WriteFile("float.age", floats, 16 * 4 * 5);
  WriteFile("sub/deep.age", two, 2 * 4 * 3);
  WriteFile("short.age", two, 0, 1000);
  WriteFile("header.age", two, 0);
  age::HeaderSpec none;
  none.channel_count = 0;
  WriteFile("nch0.age", none, 64);
  std::ofstream(FileDirectory() + "empty.age").flush();
  std::atexit([] { std::filesystem::remove_all(FileDirectory()); });
}

const char* const kKnownNames[] = {
    "int.age",   "float.age", "sub/deep.age", "short.age", "header.age",    "nch0.age",
    "empty.age", "sub",       "missing.age",  "  int.age", "int.age      ", "sub\\deep.age",
};

// Owns every text of one request, each in a heap block of exactly its size.
class Texts {
 public:
  const char* Keep(const std::string& text, bool terminate = true) {
    const std::size_t size = text.size() + (terminate ? 1 : 0);
    auto block = std::make_unique<char[]>(size);
    std::memcpy(block.get(), text.data(), text.size());
    if (terminate) block[text.size()] = '\0';
    blocks_.push_back(std::move(block));
    return blocks_.back().get();
  }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
};

// Fuzzer bytes may name no path outside the directory: a slash becomes a backslash, which
// is an ordinary character of a name here. The default base ".\" then only ever names files
// of the working directory whose names begin with ".\", and there are none.
std::string Confined(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

const char* MakeText(FuzzedDataProvider& in, Texts& texts, bool directory) {
  const std::string prefix = directory ? FileDirectory() : std::string();
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return nullptr;
    case 1:
      return texts.Keep("");
    case 2:
      return texts.Keep(std::string(in.ConsumeIntegralInRange<std::size_t>(1, 600), ' '));
    case 3: {  // no NUL within the scan limit
      const std::size_t length = kScanLimit + in.ConsumeIntegralInRange<std::size_t>(0, 64);
      char fill = static_cast<char>(in.ConsumeIntegralInRange(1, 255));
      if (fill == '/') fill = 'x';
      return texts.Keep(prefix + std::string(length, fill), false);
    }
    case 4: {  // right at the field's end
      const std::size_t length = kField - 2 + in.ConsumeIntegralInRange<std::size_t>(0, 3);
      std::string text = prefix + Confined(in.ConsumeRandomLengthString(length));
      text.resize(length, directory ? '\\' : 'n');
      return texts.Keep(text);
    }
    case 5:
      if (directory) {
        static const char* const kEndings[] = {"", "/", "   ", "/  ", "\\"};
        std::string base = FileDirectory();
        base.pop_back();
        return texts.Keep(base + kEndings[in.ConsumeIntegralInRange<std::size_t>(0, 4)]);
      }
      return texts.Keep(
          kKnownNames[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kKnownNames) - 1)]);
    default:
      return texts.Keep(prefix + Confined(in.ConsumeRandomLengthString(700)));
  }
}

// The first characters of a C text as the batch reads them into a field.
std::string FieldText(const char* text) {
  std::string field(kField, ' ');
  if (text == nullptr) return field;
  for (std::size_t i = 0; i < kField && text[i] != '\0'; ++i) field[i] = text[i];
  return field;
}

std::string Trimmed(const std::string& text) {
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

std::string ExpectedBase(const char* directory) {
  std::string base = Trimmed(FieldText(directory));
  if (base.empty()) base = ".\\";
  if (base.back() != '\\' && base.back() != '/') base = (base + '\\').substr(0, kField);
  return base;
}

struct FileSeen {
  std::int32_t index = 0;
  std::string path;
  bool import_failed = false;
  std::string name;  // the trimmed output name
  bool reported = false;
  std::int32_t callback_answer = 0;
};

class FuzzHost final : public plugin::BatchHost {
 public:
  explicit FuzzHost(FuzzedDataProvider& in) : in_(in) {}

  void BeginBatch() override {
    FUZZ_CHECK(phase_ == 0);
    phase_ = 1;
  }
  void EndBatch() override {
    FUZZ_CHECK(phase_ == 1 && creates_ == 0 && writes_ == 0);
    phase_ = 2;
  }
  std::int32_t BatchResult() override {
    FUZZ_CHECK(phase_ == 2);
    phase_ = 3;
    batch_result_ = Answer();
    return batch_result_;
  }

  std::int32_t CreateRecord(std::uint8_t* header, char* name) override {
    FUZZ_CHECK(phase_ == 1 && creates_ == 0 && writes_ == 0);
    FUZZ_CHECK(header != nullptr && name != nullptr);
    ++creates_;
    for (std::size_t i = 0; i < convert::kNameBufferSize; ++i) FUZZ_CHECK(name[i] == ' ');
    const std::string written = in_.ConsumeBytesAsString(
        in_.ConsumeIntegralInRange<std::size_t>(0, convert::kNameBufferSize));
    std::memcpy(name, written.data(), written.size());
    return Answer();
  }

  std::int32_t WriteSamples(float* block, std::int32_t channels, std::int32_t frames) override {
    FUZZ_CHECK(phase_ == 1 && creates_ == 1);
    FUZZ_CHECK(channels >= 1 && channels <= 16 && frames >= 0 && frames <= 2000);
    ++writes_;
    std::uint32_t mix = 0;  // reads every value, so a short block is an ASan report
    for (std::int32_t i = 0; i < channels * frames; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &block[i], 4);
      mix ^= bits;
    }
    sink_ ^= mix;
    return Answer();
  }

  void FileDone(std::int32_t index, const std::string& path,
                const convert::FileResult& result) override {
    FUZZ_CHECK(phase_ == 1);
    FUZZ_CHECK(files_.empty() || index > files_.back().index);
    FileSeen seen;
    seen.index = index;
    seen.path = path;
    seen.import_failed = result.import_failed;
    seen.name = std::string(result.trimmed_name());
    files_.push_back(seen);
    creates_ = 0;
    writes_ = 0;
  }

  std::int32_t Progress(std::int32_t index, const char* text) {
    FUZZ_CHECK(phase_ == 1 && !files_.empty());
    FileSeen& file = files_.back();
    FUZZ_CHECK(!file.reported && index == file.index);
    const std::size_t length = ::strnlen(text, kField);
    FUZZ_CHECK(length < kField);  // the text ends within its field
    FUZZ_CHECK(std::string(text, length) == file.name.substr(0, file.name.find('\0')));
    file.reported = true;
    file.callback_answer = Answer();
    return file.callback_answer;
  }

  int phase() const { return phase_; }
  std::int32_t batch_result() const { return batch_result_; }
  const std::vector<FileSeen>& files() const { return files_; }

 private:
  std::int32_t Answer() { return in_.ConsumeBool() ? 0 : in_.ConsumeIntegral<std::int32_t>(); }

  FuzzedDataProvider& in_;
  int phase_ = 0;  // 0 before BeginBatch, 1 inside, 2 after EndBatch, 3 after BatchResult
  std::int64_t creates_ = 0;
  std::int64_t writes_ = 0;
  std::int32_t batch_result_ = 0;
  std::uint32_t sink_ = 0;
  std::vector<FileSeen> files_;
};

FuzzHost* g_host = nullptr;
void* g_user_data = nullptr;

std::int32_t Progress(std::int32_t index, const char* text, void* user_data) {
  FUZZ_CHECK(g_host != nullptr && user_data == g_user_data);
  return g_host->Progress(index, text);
}

plugin::BatchImporter& Importer() {
  static plugin::BatchImporter importer;  // one process-wide instance, as in the plug-in
  return importer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  Texts texts;
  plugin::BatchRequest request;
  request.directory = MakeText(in, texts, true);

  std::unique_ptr<const char*[]> names;
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:  // a null array counts as null entries
      request.file_count = in.ConsumeIntegralInRange<std::int32_t>(1, INT32_MAX);
      break;
    case 1:
      request.file_count = in.ConsumeIntegralInRange<std::int32_t>(INT32_MIN, 0);
      break;
    default:
      request.file_count = in.ConsumeIntegralInRange<std::int32_t>(0, 8);
      names = std::make_unique<const char*[]>(static_cast<std::size_t>(request.file_count));
      for (std::int32_t i = 0; i < request.file_count; ++i) {
        names[static_cast<std::size_t>(i)] = MakeText(in, texts, false);
      }
      request.file_names = names.get();
  }
  const bool with_callback = in.ConsumeBool();
  if (with_callback) request.callback = Progress;
  request.user_data = reinterpret_cast<void*>(in.ConsumeIntegral<std::uintptr_t>());
  auto result_out = std::make_unique<std::int32_t>(-12345);
  if (in.ConsumeBool()) request.result_out = result_out.get();

  FuzzHost host(in);
  g_host = &host;
  g_user_data = request.user_data;
  const std::int32_t answer = Importer().Import(request, host);
  g_host = nullptr;

  FUZZ_CHECK(host.phase() == (request.result_out != nullptr ? 3 : 2));
  if (request.result_out != nullptr) FUZZ_CHECK(*result_out == host.batch_result());

  // Walk the entries as the batch must: skip empty ones, stop after a failed file or a
  // callback's stop.
  const std::string base = ExpectedBase(request.directory);
  const std::vector<FileSeen>& files = host.files();
  std::size_t next = 0;
  bool failed = false;
  const std::int32_t entries = names ? request.file_count : 0;  // a null array has none to read
  for (std::int32_t i = 1; i <= entries; ++i) {
    const std::string field = FieldText(names[static_cast<std::size_t>(i - 1)]);
    if (Trimmed(field).empty()) continue;
    FUZZ_CHECK(next < files.size());
    const FileSeen& file = files[next++];
    FUZZ_CHECK(file.index == i);
    FUZZ_CHECK(file.path == Trimmed(base + field));
    FUZZ_CHECK(file.reported == with_callback);
    if (file.import_failed) failed = true;
    if (failed || file.callback_answer != 0) break;
  }
  FUZZ_CHECK(next == files.size());
  FUZZ_CHECK(answer == (failed ? 1 : 0));
  return 0;
}
