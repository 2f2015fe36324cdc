#include "batch/batch.hpp"

namespace varlo::plugin {
namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

}  // namespace

void BatchImporter::SetBaseDirectory(const char* directory) {
  base_directory_.CopyCString(directory);
  if (base_directory_.empty()) base_directory_.Assign(".\\");
  const std::string_view trimmed = base_directory_.trimmed();
  // A directory that fills the whole field gets no separator: it would not fit.
  if (!IsSeparator(trimmed.back())) base_directory_.Assign(std::string(trimmed) + '\\');
}

bool BatchImporter::ReportProgress(std::int32_t index) {
  if (!progress_enabled_ || progress_function_ == nullptr) return true;
  const std::string_view name =
      TrimmedText(std::string_view(output_name_.data(), output_name_.size()));
  progress_text_.Assign(std::string(name) + '\0');
  return progress_function_(index, progress_text_.data(), progress_user_data_) == 0;
}

std::int32_t BatchImporter::Import(const BatchRequest& request, BatchHost& host) {
  SetBaseDirectory(request.directory);

  progress_enabled_ = false;
  if (request.callback != nullptr) {
    progress_function_ = request.callback;
    progress_user_data_ = request.user_data;
    progress_enabled_ = true;
  }

  host.BeginBatch();
  import_failed_ = false;
  // Whatever happens inside, the host sees its batch closed before the answer: a failure
  // (memory running out, say) ends the loop and counts as a failed import.
  try {
    ConvertEntries(request, host);
  } catch (...) {
    import_failed_ = true;
  }
  host.EndBatch();
  if (request.result_out != nullptr) *request.result_out = host.BatchResult();
  return import_failed_ ? 1 : 0;
}

void BatchImporter::ConvertEntries(const BatchRequest& request, BatchHost& host) {
  // A null list holds only null entries, which are all skipped: no pass is needed, and a
  // huge count then costs nothing.
  const std::int32_t count = request.file_names != nullptr ? request.file_count : 0;
  // The index counts in 64 bits so that a count of the largest int32 cannot overflow it.
  for (std::int64_t next = 1; next <= count; ++next) {
    const auto i = static_cast<std::int32_t>(next);
    if (import_failed_) break;
    input_name_.CopyCString(request.file_names[static_cast<std::size_t>(i - 1)]);
    if (input_name_.empty()) continue;

    const std::string path =
        std::string(base_directory_.trimmed()) + std::string(input_name_.all());
    host.FileStarting(i, std::string(TrimmedText(path)));
    const convert::FileResult result = converter_.ConvertAgeFile(path, host);
    output_name_ = result.name;
    if (result.import_failed) import_failed_ = true;
    host.FileDone(i, std::string(TrimmedText(path)), result);
    if (!ReportProgress(i)) break;
  }
}

void BatchImporter::Shutdown() {
  progress_function_ = nullptr;
  progress_user_data_ = nullptr;
  progress_enabled_ = false;
}

}  // namespace varlo::plugin
