/*
 * Decides whether a path may be read by comparing canonical paths with canonical paths. The
 * constructor resolves the given paths once and sorts them into files and directories; Inside
 * resolves the asked path afresh at each call and looks in both lists. The two free functions
 * judge a name by its text alone, without touching the file system.
 */
#include "lib/served_tree.hpp"

#include <algorithm>
#include <system_error>

namespace varlo::lib {
namespace {

namespace fs = std::filesystem;

// Whether `inner` is `outer` itself or lies below it, component by component (so that
// /data/ab is not taken for a part of /data/a).
bool Within(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

}  // namespace

ServedTree::ServedTree(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    // A path that does not resolve now is dropped for the object's lifetime, even if it appears
    // later.
    if (error) continue;
    (fs::is_directory(canonical, error) ? directories_ : files_).push_back(canonical);
  }
}

std::string ServedTree::Inside(const std::string& path) const {
  std::error_code error;
  const fs::path canonical = fs::canonical(path, error);
  if (error || !fs::is_regular_file(canonical, error)) return {};
  const bool inside =
      std::find(files_.begin(), files_.end(), canonical) != files_.end() ||
      std::any_of(directories_.begin(), directories_.end(),
                  [&](const fs::path& directory) { return Within(canonical, directory); });
  return inside ? canonical.string() : std::string();
}

std::string RequestNameProblem(std::string_view name) {
  if (name.empty()) return "the file's name is empty";
  if (name.size() > kMaxRequestNameBytes) {
    return "the file's name is longer than " + std::to_string(kMaxRequestNameBytes) + " bytes";
  }
  // The cast keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative where char is
  // signed.
  if (std::any_of(name.begin(), name.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "the file's name holds a control character";
  }
  return {};
}

bool ClimbsUp(std::string_view name) {
  const fs::path path{std::string(name)};
  // Whole components are compared, so "a/../b" climbs and "a..b" does not.
  return std::any_of(path.begin(), path.end(), [](const fs::path& part) { return part == ".."; });
}

}  // namespace varlo::lib
