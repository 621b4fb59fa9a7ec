// A histogram drawn as inline SVG: one column per bin, labelled under it ("5–7", "91+"), with its
// count and share written above it, so it reads without colour. Filled by one thread, then drawn.
#ifndef QUORVEL_HOST_REPORT_COLUMN_CHART_H_
#define QUORVEL_HOST_REPORT_COLUMN_CHART_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

class ColumnChart {
 public:
  // total: what the shares are of (the sum of the columns, usually).
  explicit ColumnChart(uint64_t total) : total_(total) {}

  // key: data-key of the column; label: what is written under it.
  void Add(std::string key, std::string label, uint64_t value);

  // The chart as an <svg> element, title as its accessible name and axis under the labels.
  std::string Svg(std::string_view title, std::string_view axis) const;

 private:
  struct Column {
    std::string key;
    std::string label;
    uint64_t value;
  };
  uint64_t total_;
  std::vector<Column> columns_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REPORT_COLUMN_CHART_H_
