/*
 * Turns a plug-in's filter text and the command line's arguments into a flat list of files, then
 * into one directory and the names below it. The patterns cut out by FilterPatterns go into
 * ExpandInputs, which looks into directories through MatchingFiles and tests each entry with
 * MatchesPattern. SplitCommonDirectory then works on the full paths of that list and compares them
 * as text, so they must already be absolute. Nothing is kept between calls.
 */
#include "file_list.hpp"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "plugin_library.hpp"

namespace zpkhost {
namespace {

// The cast comes first because tolower is undefined for negative values, which a plain char above
// 0x7F can have.
char Fold(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::vector<std::string> MatchingFiles(const std::string& directory,
                                       const std::vector<std::string>& patterns) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  // The search asks for every entry and the patterns are applied below, so one file matching two
  // patterns is still listed once. A directory that cannot be searched gives an empty list, just
  // like one without a match.
  HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    const std::string name = found.cFileName;
    if (std::any_of(patterns.begin(), patterns.end(),
                    [&](const std::string& p) { return MatchesPattern(name, p); }))
      names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  // The order in which Windows returns entries depends on the file system; sorting makes the batch
  // order repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> FilterPatterns(std::string_view filter) {
  std::vector<std::string> patterns;
  const std::size_t bar = filter.find('|');
  if (bar == std::string_view::npos) return patterns;
  // For "Data|*.dat; *.bin|More|*.*" the list becomes "*.dat; *.bin", which gives "*.dat" and
  // "*.bin". Without a second bar the list runs to the end.
  std::string_view list = filter.substr(bar + 1);
  list = list.substr(0, list.find('|'));
  while (!list.empty()) {
    const std::size_t semicolon = list.find(';');
    std::string_view pattern = list.substr(0, semicolon);
    while (!pattern.empty() && pattern.front() == ' ') pattern.remove_prefix(1);
    while (!pattern.empty() && pattern.back() == ' ') pattern.remove_suffix(1);
    if (!pattern.empty()) patterns.emplace_back(pattern);
    if (semicolon == std::string_view::npos) break;
    list.remove_prefix(semicolon + 1);
  }
  return patterns;
}

bool MatchesPattern(std::string_view name, std::string_view pattern) {
  // Iterative match with one backtrack point for the last '*'.
  std::size_t n = 0, p = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      // The last star swallows one more character and the rest of the pattern is tried again. With
      // "*.dat" on "a.dat.dat" the first ".dat" uses up the pattern at n = 5, so matching resumes
      // at 2 and succeeds from 5 to the end.
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

InputList ExpandInputs(const std::vector<std::string>& arguments,
                       const std::vector<std::string>& patterns) {
  InputList list;
  for (const std::string& argument : arguments) {
    const DWORD attributes = GetFileAttributesA(argument.c_str());
    const bool is_directory =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!is_directory) {
      list.files.push_back({argument, FullPath(argument)});
      continue;
    }
    std::string shown = argument;
    while (shown.size() > 1 && IsSeparator(shown.back())) shown.pop_back();
    const std::string directory = FullPath(shown);
    const std::vector<std::string> names = MatchingFiles(directory, patterns);
    // Recorded as a problem without stopping, so the remaining arguments are still expanded.
    if (names.empty()) {
      std::string wanted;
      for (const std::string& p : patterns) wanted += (wanted.empty() ? "" : ";") + p;
      list.problems.push_back(argument + ": no file matches the plug-in's filter " +
                              (wanted.empty() ? "(it has no patterns)" : wanted));
    }
    for (const std::string& name : names)
      list.files.push_back({shown + "/" + name, directory + "\\" + name});
  }
  return list;
}

BatchNames SplitCommonDirectory(const std::vector<InputFile>& files) {
  BatchNames batch;
  if (files.empty()) return batch;
  // The common prefix up to and including its last separator.
  std::string prefix = files.front().full_path;
  // The prefix can only shrink here. "C:\data\run1.dat" and "c:\data\run2.dat" leave
  // "C:\data\run", which is then cut back to "C:\data\" so that no file name is split.
  for (const InputFile& file : files) {
    std::size_t same = 0;
    const std::string& path = file.full_path;
    while (same < prefix.size() && same < path.size() && Fold(prefix[same]) == Fold(path[same]))
      ++same;
    prefix.resize(same);
  }
  while (!prefix.empty() && !IsSeparator(prefix.back())) prefix.pop_back();
  batch.directory = prefix;
  // The prefix is never longer than a path it was compared with, so substr stays in range. With an
  // empty prefix the names are the full paths.
  for (const InputFile& file : files) batch.names.push_back(file.full_path.substr(prefix.size()));
  return batch;
}

}  // namespace zpkhost
