// A plain text table: a header row, a rule, then rows; columns as wide as their widest cell.
#pragma once

#include <string>
#include <vector>

namespace zpkhost {

class TextTable {
 public:
  explicit TextTable(std::vector<std::string> headings);
  void AddRow(std::vector<std::string> cells);
  // Columns listed in right_aligned are numbers, aligned on the right.
  std::string Render(const std::vector<std::size_t>& right_aligned = {}) const;

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace zpkhost
