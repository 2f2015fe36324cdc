// One batch: a base directory and a list of file names, converted one after the other, each
// converted file's record name reported to the host's progress callback, which may stop the
// batch. The state is the plug-in's batch state; the plug-in keeps one process-wide instance,
// the tools one per worker.
#pragma once

#include <cstdint>
#include <string>

#include "bytes/fixed_text.hpp"
#include "convert/age_file_converter.hpp"
#include "convert/record_sink.hpp"

namespace varlo::plugin {

inline constexpr std::size_t kPathFieldSize = 512;

// The host's per-file progress function: 1-based index of the name in the request (skipped
// entries counted), the record name as a C text, the request's user data. 0 means go on.
using ProgressCallback = std::int32_t (*)(std::int32_t index, const char* text, void* user_data);

struct BatchRequest {
  const char* directory = nullptr;  // null or empty: the current directory
  std::int32_t file_count = 0;
  const char* const* file_names = nullptr;  // null entries, or a null array, are skipped
  ProgressCallback callback = nullptr;
  void* user_data = nullptr;
  std::int32_t* result_out = nullptr;  // receives BatchResult's answer when not null
};

// The services a batch brackets its files with, besides the per-file record services.
class BatchHost : public convert::RecordSink {
 public:
  virtual void BeginBatch() = 0;
  virtual void EndBatch() = 0;
  virtual std::int32_t BatchResult() = 0;
  // Told after each converted entry; the plug-in's hosts ignore it, the tools print it.
  virtual void FileDone(std::int32_t /*index*/, const std::string& /*path*/,
                        const convert::FileResult& /*result*/) {}
  // Told before each entry is converted, with the path it is read from; the plug-in's hosts
  // ignore it, the validator's test plug-in reads the file itself. Declared last, so the
  // virtuals declared before it keep their places.
  virtual void FileStarting(std::int32_t /*index*/, const std::string& /*path*/) {}
};

class BatchImporter {
 public:
  // Runs the batch; answers 1 when the host refused data (or frames could not be read, or
  // the batch failed inside), otherwise 0. A stop from the callback is not a failure. The
  // batch is always closed with EndBatch (and BatchResult when asked) before the answer.
  std::int32_t Import(const BatchRequest& request, BatchHost& host);

  // Forgets the last progress callback and its user data.
  void Shutdown();

  bool import_failed() const { return import_failed_; }
  std::string_view base_directory() const { return base_directory_.trimmed(); }
  // The last progress text up to its NUL.
  std::string_view progress_text() const {
    const std::string_view all = progress_text_.all();
    return all.substr(0, all.find('\0'));
  }

 private:
  void SetBaseDirectory(const char* directory);
  void ConvertEntries(const BatchRequest& request, BatchHost& host);
  bool ReportProgress(std::int32_t index);

  FixedText<kPathFieldSize> base_directory_;
  FixedText<kPathFieldSize> input_name_;
  FixedText<kPathFieldSize> progress_text_;
  convert::OutputName output_name_{};
  ProgressCallback progress_function_ = nullptr;
  void* progress_user_data_ = nullptr;
  bool progress_enabled_ = false;
  bool import_failed_ = false;
  convert::AgeFileConverter converter_;
};

}  // namespace varlo::plugin
