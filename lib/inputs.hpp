// The files a command works on: files as named, directories replaced by the AGE files they
// hold (*.dat and *.age in any letter case, sorted by name; those of its subdirectories too
// when asked).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "convert/age_file.hpp"

namespace varlo::lib {

// What "-" stands for among a command's arguments.
enum class Dash {
  kPath,           // a file or directory of that name
  kStandardInput,  // the standard input, always; "./-" reaches a file or directory named "-"
};

// The name of the standard input among the arguments, and what a reader opens for it.
inline constexpr char kStandardInputName[] = "-";
inline constexpr char kStandardInputPath[] = "/dev/stdin";

// An entry of a directory that is named like an AGE file but is no regular file: a FIFO, a
// device or a socket, which no command opens from a directory (a read could wait forever),
// or a link that leads nowhere.
struct NotAFile {
  std::string path;
  std::string reason;
};

struct InputList {
  std::vector<std::string> files;   // in the order given
  std::vector<std::string> errors;  // "<dir>: why", for directories that gave no file
  // Of the directories walked, sorted by path; nothing of them is opened.
  std::vector<NotAFile> not_files;
};

// Paths one after another in blocks that never move: a campaign's million names cost their
// bytes and a view each, with no string and allocation of their own.
class PathList {
 public:
  std::size_t size() const { return paths_.size(); }
  bool empty() const { return paths_.empty(); }
  std::string_view operator[](std::size_t i) const { return paths_[i]; }
  void Add(std::string_view path);
  // Keeps the first `size` paths.
  void Truncate(std::size_t size);
  // Sorts the paths from the `first` on by their bytes, as std::string's < sorts them.
  void SortFrom(std::size_t first);

 private:
  static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t last_size_ = 0;  // of the last block
  std::size_t last_used_ = 0;
  std::vector<std::string_view> paths_;
};

// The option that takes in a directory's subdirectories, as the command line names it.
inline constexpr char kRecursiveOption[] = "-r";

// Names that are neither directories nor existing files stay in the list, so that the
// command reports them like any file it cannot open. `recursive` takes in the AGE files of
// every subdirectory too, all of a directory's sorted by path; a link to a directory is not
// followed, so a loop of links cannot make the list endless. With Dash::kStandardInput, "-"
// stays in the list as it is, even where a directory of that name exists. A directory that
// gives no file has its error; without `recursive`, one that holds folders says how many,
// and that `recursive_option` takes in their files (a caller without such an option passes
// an empty one).
InputList ExpandInputs(const std::vector<std::string>& arguments, bool recursive = false,
                       Dash dash = Dash::kPath,
                       std::string_view recursive_option = kRecursiveOption);

// ExpandInputs for one argument, for a caller that takes in a million files: the argument's
// files appended to `files` (a directory's sorted by path among themselves), its entries
// that are no regular file to `not_files` (sorted the same way), its error to `errors`.
void ExpandInto(const std::string& argument, bool recursive, Dash dash,
                std::string_view recursive_option, PathList& files,
                std::vector<NotAFile>& not_files, std::vector<std::string>& errors);

// What the reader opens for an input of a command that reads the standard input: the
// standard input's device for "-", otherwise the path itself, a relative one read from
// `input_directory` when one is given (a caller whose working directory is not the one the
// paths were named in).
std::string ReaderPath(const std::string& input, const std::string& input_directory = {});
// Why the arguments cannot be read, for a usage error: "-" more than once. Empty if they can.
std::string StandardInputProblem(const std::vector<std::string>& arguments);

// Why a command does not take an input: the reader's refusal, with the system's code where
// the system gave one (the errno of a failed open), so that every front-end can name the
// same outcome in its own terms without opening the file again.
struct InputStatus {
  FileOutcome outcome = FileOutcome::kOpened;  // the reader's; kOpened for a file it took
  std::error_code system;                      // see AgeFile::system_error
  // The reader took the file, but its path is one the plug-in's batch cannot carry.
  bool beyond_batch = false;
  std::string message;  // why not; empty for a file every command takes

  bool ok() const { return message.empty(); }
};

// Every command asks this one question of the file the reader inspected at `path`, so that
// info, convert and the Python module accept the same files with the same words: the
// reader's refusal, or a path that the plug-in's batch cannot carry (its 512-character
// fields for the directory and the name, which drop trailing blanks). A file the plug-in
// could not be handed is refused everywhere, so that `varlo info` stays the check of what
// it imports.
InputStatus InputStatusOf(const std::string& path, const AgeFile& file);

}  // namespace varlo::lib
