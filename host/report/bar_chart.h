// A horizontal bar chart drawn as inline SVG: one bar per key (a code in a fixed-width face, its
// name beside it when there is one), each with its count and share written at its end, so the
// chart reads without colour and says its numbers itself. A marked bar (the ungroupable HRG) is
// hatched. Filled by one thread, then drawn.
#ifndef QUORVEL_HOST_REPORT_BAR_CHART_H_
#define QUORVEL_HOST_REPORT_BAR_CHART_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::host {

class BarChart {
 public:
  struct Bar {
    std::string key;    // data-key; also the label when label is empty
    std::string label;  // a code: "HN12C", "P", "Diagnosis"
    std::string name;   // what it stands for, or empty
    uint64_t value = 0;
    bool marked = false;
    std::string note;  // written after the numbers: "340 days"
    uint64_t of = 0;   // what this bar's share is of, when not the chart's total
  };

  // total: what the shares are of; 0 writes counts alone (but for bars with their own). byShare:
  // the bars' lengths follow their shares, not their counts (bars of different wholes).
  explicit BarChart(uint64_t total, bool byShare = false) : total_(total), byShare_(byShare) {}

  void Add(Bar bar) { bars_.push_back(std::move(bar)); }
  bool Empty() const { return bars_.empty(); }

  // The chart as an <svg> element, title as its accessible name.
  std::string Svg(std::string_view title) const;

 private:
  uint64_t total_;
  bool byShare_;
  std::vector<Bar> bars_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REPORT_BAR_CHART_H_
