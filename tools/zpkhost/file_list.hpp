// The files of one batch: the command line's files and directories, a directory standing
// for the files in it that match the plug-in's own file filter.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zpkhost {

// The patterns of a file filter "description|pattern;pattern|": the text after the first
// bar up to the next one, split at semicolons. A filter without a bar gives none.
std::vector<std::string> FilterPatterns(std::string_view filter);

// Windows-style wildcard match, '*' and '?', letters compared without case.
bool MatchesPattern(std::string_view name, std::string_view pattern);

struct InputFile {
  std::string shown;      // as the user named it, for messages and the summary
  std::string full_path;  // absolute Windows path
};

struct InputList {
  std::vector<InputFile> files;
  std::vector<std::string> problems;  // arguments that named nothing usable
};

// Expands the arguments in order; the files of a directory come sorted by name, without
// recursion. An argument that names no existing file or directory is passed on as a file,
// so that the plug-in reports it like any unreadable file.
InputList ExpandInputs(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& patterns);

// One directory for the request and the names relative to it: the longest directory that
// holds every file. Empty directory when the files share no root (different drives).
struct BatchNames {
  std::string directory;
  std::vector<std::string> names;
};
BatchNames SplitCommonDirectory(const std::vector<InputFile>& files);

}  // namespace zpkhost
