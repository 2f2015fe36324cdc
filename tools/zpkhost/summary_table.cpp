/*
 * Collects rows of text and renders them as aligned columns. The headings are stored as the first
 * row and fix the number of columns, which AddRow enforces and Render relies on. Widths are
 * measured over all rows before any line is built.
 */
#include "summary_table.hpp"

#include <algorithm>

namespace zpkhost {

TextTable::TextTable(std::vector<std::string> headings) {
  rows_.push_back(std::move(headings));
}

void TextTable::AddRow(std::vector<std::string> cells) {
  // Missing cells become empty and extra ones are cut off; Render would read past the end of a
  // shorter row.
  cells.resize(rows_.front().size());
  rows_.push_back(std::move(cells));
}

std::string TextTable::Render(const std::vector<std::size_t>& right_aligned) const {
  const std::size_t columns = rows_.front().size();
  std::vector<std::size_t> width(columns, 0);
  for (const auto& row : rows_)
    for (std::size_t c = 0; c < columns; ++c) width[c] = std::max(width[c], row[c].size());
  auto right = [&](std::size_t c) {
    return std::find(right_aligned.begin(), right_aligned.end(), c) != right_aligned.end();
  };
  std::string out;
  auto line = [&](const std::vector<std::string>& row) {
    std::string text;
    for (std::size_t c = 0; c < columns; ++c) {
      // In a column 5 wide, 42 gets three blanks, in front if right-aligned.
      const std::string pad(width[c] - row[c].size(), ' ');
      if (c > 0) text += "  ";
      // The last column is not padded, so lines carry no trailing blanks.
      text += right(c) ? pad + row[c] : (c + 1 < columns ? row[c] + pad : row[c]);
    }
    out += text + "\n";
  };
  line(rows_.front());
  std::vector<std::string> rule;
  for (std::size_t c = 0; c < columns; ++c) rule.emplace_back(width[c], '-');
  line(rule);
  for (std::size_t r = 1; r < rows_.size(); ++r) line(rows_[r]);
  return out;
}

}  // namespace zpkhost
