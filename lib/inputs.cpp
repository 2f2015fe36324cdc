/*
 * Expands command-line arguments into the files to read, and checks whether a single input can be
 * read and passed on. ExpandInputs runs ExpandInto for each argument; that lists a directory, lets
 * FindBelow walk the folders below it when asked, and has TakeEntry sort entries by name and kind.
 * Paths gather in a PathList, whose tail from a remembered position can be sorted or cut off
 * again, so one argument never disturbs the results of those before it. Unreadable directories
 * become error texts, and the work goes on with the rest.
 */
#include "lib/inputs.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>

#include "batch/batch.hpp"

namespace varlo::lib {
namespace {

namespace fs = std::filesystem;

// Lowers only A to Z, independent of the locale, so "RUN.DAT" matches. A file named just ".dat"
// has no extension in std::filesystem and does not match.
bool IsAgeName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return extension == ".dat" || extension == ".age";
}

// Why an entry that is not a directory cannot be read as a file; empty for a regular file.
std::string WhyNotAFile(const fs::directory_entry& entry) {
  std::error_code ignored;
  // The status follows links, so a link to a regular file counts as regular; a link without a
  // target has a status that does not exist.
  const fs::file_status status = entry.status(ignored);
  if (entry.is_symlink(ignored) && !fs::exists(status)) return "a link that leads nowhere";
  const char* kind = nullptr;
  switch (status.type()) {
    case fs::file_type::regular:
      return {};
    case fs::file_type::fifo:
      kind = "a FIFO";
      break;
    case fs::file_type::socket:
      kind = "a socket";
      break;
    case fs::file_type::block:
      kind = "a block device";
      break;
    case fs::file_type::character:
      kind = "a character device";
      break;
    default:
      kind = "of a kind that cannot be read";
      break;
  }
  return std::string("not a regular file (") + kind + "), so it is not read";
}

// Takes an entry that is no directory: an AGE file into `found`, an entry named like one
// that cannot be read as a file into `not_files`.
void TakeEntry(const fs::directory_entry& entry, PathList& found,
               std::vector<NotAFile>& not_files) {
  // The name is tested first, so unrelated entries are passed over without a report.
  if (!IsAgeName(entry.path())) return;
  std::string reason = WhyNotAFile(entry);
  if (reason.empty())
    found.Add(entry.path().native());
  else
    not_files.push_back({entry.path().string(), std::move(reason)});
}

// The AGE files in the subdirectories of `top`, at any depth, into `found` (those of `top`
// itself are listed already). A link to a directory is not followed, so a loop of links
// cannot make the walk endless.
void FindBelow(const std::string& top, PathList& found, std::vector<NotAFile>& not_files,
               std::vector<std::string>& errors) {
  std::vector<fs::path> pending{top};
  while (!pending.empty()) {
    const fs::path directory = pending.back();
    pending.pop_back();
    // The caller has already taken the files of `top`; it is listed again only to find its
    // folders, and taking its files here would enter them twice.
    const bool below_top = directory != fs::path(top);
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      std::error_code ignored;
      if (entries->is_directory(ignored)) {
        // is_directory follows links, so a linked directory has to be ruled out separately.
        if (!entries->is_symlink(ignored)) pending.push_back(entries->path());
      } else if (below_top) {
        TakeEntry(*entries, found, not_files);
      }
    }
    // Files already taken from this directory stay in the list, and the walk continues with the
    // pending ones.
    if (error) {
      errors.push_back(directory.string() + ": cannot read the directory: " + error.message());
    }
  }
}

// A campaign's root holds station folders and no file of its own: the words say where the
// files are and how to take them in.
std::string NothingFound(const std::string& directory, std::size_t folders,
                         std::string_view recursive_option) {
  std::string text = directory + ": no *.dat or *.age files in the directory";
  // The caller also passes 0 after a recursive walk, when advice to use the option would be
  // pointless.
  if (folders == 0) return text;
  text += "; it holds " + std::to_string(folders) + (folders == 1 ? " folder" : " folders");
  if (!recursive_option.empty())
    text += ": use " + std::string(recursive_option) + " to take in their files";
  return text;
}

}  // namespace

// Appends the characters to the last block, or starts a new one when they do not fit; a path
// longer than kBlockBytes gets a block of its own size. Filled blocks are never resized, and
// growing `blocks_` moves only the owning pointers, so the stored characters keep their addresses.
// No terminating NUL is written.
void PathList::Add(std::string_view path) {
  if (blocks_.empty() || path.size() > last_size_ - last_used_) {
    last_size_ = std::max(kBlockBytes, path.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(last_size_));
    last_used_ = 0;
  }
  char* at = blocks_.back().get() + last_used_;
  std::copy(path.begin(), path.end(), at);
  last_used_ += path.size();
  paths_.emplace_back(at, path.size());
}

// Never lengthens the list. The characters of dropped paths stay in their blocks.
void PathList::Truncate(std::size_t size) {
  paths_.resize(std::min(size, paths_.size()));
}

// `first` must not exceed the number of paths.
void PathList::SortFrom(std::size_t first) {
  std::sort(paths_.begin() + static_cast<std::ptrdiff_t>(first), paths_.end());
}

void ExpandInto(const std::string& argument, bool recursive, Dash dash,
                std::string_view recursive_option, PathList& files,
                std::vector<NotAFile>& not_files, std::vector<std::string>& errors) {
  std::error_code error;
  const bool standard_input = dash == Dash::kStandardInput && argument == kStandardInputName;
  // Whatever is not a directory is added as given, with any extension and even if it does not
  // exist, so a bad name shows up when it is opened.
  if (standard_input || !fs::is_directory(argument, error)) {
    files.Add(argument);
    return;
  }
  const std::size_t first = files.size();
  // Kept apart until the listing succeeds, so a failure leaves `not_files` untouched.
  std::vector<NotAFile> found_not_files;
  std::size_t folders = 0;  // that a walk below would enter
  fs::directory_iterator entries(argument, error);
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    std::error_code ignored;
    if (!entries->is_directory(ignored))
      TakeEntry(*entries, files, found_not_files);
    else if (!entries->is_symlink(ignored))
      ++folders;
  }
  if (error) {
    errors.push_back(argument + ": cannot read the directory: " + error.message());
    // A partial listing is discarded as a whole, leaving only the error for this argument.
    files.Truncate(first);
    return;
  }
  if (recursive) FindBelow(argument, files, found_not_files, errors);
  if (files.size() == first)
    errors.push_back(NothingFound(argument, recursive ? 0 : folders, recursive_option));
  // Directory iteration has no set order; sorting from `first` makes it repeatable and keeps the
  // order of the arguments.
  files.SortFrom(first);
  std::sort(found_not_files.begin(), found_not_files.end(),
            [](const NotAFile& a, const NotAFile& b) { return a.path < b.path; });
  not_files.insert(not_files.end(), std::make_move_iterator(found_not_files.begin()),
                   std::make_move_iterator(found_not_files.end()));
}

InputList ExpandInputs(const std::vector<std::string>& arguments, bool recursive, Dash dash,
                       std::string_view recursive_option) {
  InputList list;
  for (const std::string& argument : arguments) {
    // Duplicates are kept: a file named directly and also found in a named directory is listed
    // twice.
    PathList files;
    ExpandInto(argument, recursive, dash, recursive_option, files, list.not_files, list.errors);
    for (std::size_t i = 0; i < files.size(); ++i) list.files.emplace_back(files[i]);
  }
  return list;
}

// The standard input is settled first, or "-" would be joined to the directory. With "/data",
// "run.dat" becomes "/data/run.dat", while an absolute path is unchanged.
std::string ReaderPath(const std::string& input, const std::string& input_directory) {
  if (input == kStandardInputName) return kStandardInputPath;
  const fs::path path(input);
  if (input_directory.empty() || path.is_absolute()) return input;
  return (fs::path(input_directory) / path).string();
}

std::string StandardInputProblem(const std::vector<std::string>& arguments) {
  const auto named = std::count(arguments.begin(), arguments.end(), kStandardInputName);
  return named > 1 ? "the standard input (-) can be read once only" : "";
}

// A failed open is reported with its own outcome before the path is looked at; the path refusals
// below carry kOpened, because the file itself did open.
InputStatus InputStatusOf(const std::string& path, const AgeFile& file) {
  if (!file.ok()) return {file.outcome(), file.system_error(), false, file.reason()};
  const fs::path as_path(path);
  const std::string parent = as_path.parent_path().string();
  // The added slash counts towards the limit. "/data/a.dat" splits into "/data/" and "a.dat", and
  // a bare "a.dat" gets "./".
  const std::string directory = (parent.empty() ? "." : parent) + "/";
  const std::string name = as_path.filename().string();
  if (directory.size() > plugin::kPathFieldSize || name.size() > plugin::kPathFieldSize) {
    return {FileOutcome::kOpened,
            {},
            true,
            "the path is too long for the plug-in's batch (512 characters for the directory and "
            "for the name)"};
  }
  // A path ending in a slash has an empty file name. The empty test must come first, as back() on
  // an empty string is undefined.
  if (name.empty() || name.back() == ' ') {
    return {FileOutcome::kOpened,
            {},
            true,
            "the plug-in's batch cannot pass a file name that is empty or ends in a blank"};
  }
  return {};
}

}  // namespace varlo::lib
