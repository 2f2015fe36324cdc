// The files a server may read: the files it was given and those under the directories it
// was given, judged by where each one truly is (every link followed, every "." and ".."
// resolved), so that a link inside a served directory that leads out of it serves nothing,
// and a name that climbs out with ".." reaches nothing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::lib {

class ServedTree {
 public:
  // The paths as given; those that do not exist serve nothing.
  explicit ServedTree(const std::vector<std::string>& paths);

  // The canonical path of the existing file at `path` when it lies inside: one of the files
  // given, or anywhere under one of the directories given. Empty otherwise.
  std::string Inside(const std::string& path) const;

 private:
  std::vector<std::filesystem::path> files_;
  std::vector<std::filesystem::path> directories_;
};

// Why a file found under a served directory is not read: a link that leads out of it.
inline constexpr char kLeadsOutside[] = "leads outside the served paths, so it is not read";

// The longest name of a file a request may give.
inline constexpr std::size_t kMaxRequestNameBytes = 4096;

// Why a file's name as a request gives it is refused before anything is looked up: empty,
// longer than kMaxRequestNameBytes, holding a NUL or another control character. Empty when
// it may be looked up.
std::string RequestNameProblem(std::string_view name);
// Whether the name climbs with a ".." component, which no served file's name needs.
bool ClimbsUp(std::string_view name);

}  // namespace varlo::lib
