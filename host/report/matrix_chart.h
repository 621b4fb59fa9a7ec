// A matrix drawn as inline SVG: a row per "from" key, a column per "to" key, and in each cell how
// many moved from the one to the other, written in the cell and shaded darker the more there are
// (grey, so it prints and reads without colour). For HRG transitions old -> new. Filled by one
// thread, then drawn.
#ifndef QUORVEL_HOST_REPORT_MATRIX_CHART_H_
#define QUORVEL_HOST_REPORT_MATRIX_CHART_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

class MatrixChart {
 public:
  MatrixChart(std::vector<std::string> rows, std::vector<std::string> columns);

  // Sets the cell of rows[row] and columns[column]; indexes beyond them are passed over.
  void Set(size_t row, size_t column, uint64_t value);

  // The chart as an <svg> element: title its accessible name, rowAxis and columnAxis what the
  // rows and columns are ("old HRG", "new HRG").
  std::string Svg(std::string_view title, std::string_view rowAxis, std::string_view columnAxis) const;

 private:
  std::vector<std::string> rows_;
  std::vector<std::string> columns_;
  std::vector<uint64_t> cells_;  // row by row
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REPORT_MATRIX_CHART_H_
