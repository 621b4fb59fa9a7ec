#include "host/report/column_chart.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "host/report/html_text.h"

namespace quorvel::host {
namespace {

constexpr double kWidth = 960;
constexpr double kHeight = 250;
constexpr double kTop = 40;     // room for the two lines above the tallest column
constexpr double kBottom = 46;  // the bins' labels and the axis
constexpr double kSide = 8;
constexpr double kFill = 0.7;  // of each bin's width

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

void ColumnChart::Add(std::string key, std::string label, uint64_t value) {
  columns_.push_back({std::move(key), std::move(label), value});
}

std::string ColumnChart::Svg(std::string_view title, std::string_view axis) const {
  uint64_t largest = 0;
  for (const Column& column : columns_) largest = std::max(largest, column.value);
  const double plot = kHeight - kTop - kBottom;
  const double slot = columns_.empty() ? 0 : (kWidth - 2 * kSide) / static_cast<double>(columns_.size());
  const double floor = kTop + plot;
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart columns\" viewBox=\"0 0 " + Fixed(kWidth) +
                    " " + Fixed(kHeight) + "\" role=\"img\" aria-label=\"";
  HtmlText::Append(out, title);
  out += "\"><title>";
  HtmlText::Append(out, title);
  out += "</title>";
  out += "<line class=\"axis\" x1=\"" + Fixed(kSide) + "\" y1=\"" + Fixed(floor) + "\" x2=\"" + Fixed(kWidth - kSide) +
         "\" y2=\"" + Fixed(floor) + "\"/>";
  for (size_t i = 0; i < columns_.size(); ++i) {
    const Column& column = columns_[i];
    const double height = largest == 0 || column.value == 0
                              ? 0
                              : std::max(1.0, plot * static_cast<double>(column.value) / static_cast<double>(largest));
    const double middle = kSide + slot * (static_cast<double>(i) + 0.5);
    const double top = floor - height;
    out += "<g class=\"column\" data-key=\"";
    HtmlText::Append(out, column.key);
    out += "\" data-value=\"" + std::to_string(column.value) + "\">";
    if (height > 0) {
      out += "<rect class=\"bar\" x=\"" + Fixed(middle - slot * kFill / 2) + "\" y=\"" + Fixed(top) + "\" width=\"" +
             Fixed(slot * kFill) + "\" height=\"" + Fixed(height) + "\"/>";
    }
    out += "<text class=\"value\" text-anchor=\"middle\" x=\"" + Fixed(middle) + "\" y=\"" +
           Fixed(column.value > 0 ? top - 18 : top - 5) + "\">";
    HtmlText::Append(out, HtmlText::Number(column.value));
    out += "</text>";
    // An empty bin says 0 and no share, which would only repeat it.
    if (column.value > 0) {
      out += "<text class=\"share\" text-anchor=\"middle\" x=\"" + Fixed(middle) + "\" y=\"" + Fixed(top - 5) + "\">";
      HtmlText::Append(out, HtmlText::Share(column.value, total_));
      out += "</text>";
    }
    out += "<text class=\"code\" text-anchor=\"middle\" x=\"" + Fixed(middle) + "\" y=\"" + Fixed(floor + 17) + "\">";
    HtmlText::Append(out, column.label);
    out += "</text></g>";
  }
  out += "<text class=\"axis-label\" text-anchor=\"middle\" x=\"" + Fixed(kWidth / 2) + "\" y=\"" + Fixed(kHeight - 6) +
         "\">";
  HtmlText::Append(out, axis);
  out += "</text></svg>";
  return out;
}

}  // namespace quorvel::host
