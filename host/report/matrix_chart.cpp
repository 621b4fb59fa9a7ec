#include "host/report/matrix_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "host/report/html_text.h"

namespace quorvel::host {
namespace {

constexpr double kCellWidth = 60;
constexpr double kCellHeight = 26;
constexpr double kCodeChar = 7.6;
constexpr double kAxisChar = 6.8;
constexpr double kHeader = 44;  // the column axis and the columns' codes
constexpr int kLightest = 244;  // grey of the smallest count
constexpr int kDarkest = 70;    // and of the largest
constexpr int kWhiteTextBelow = 150;

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

MatrixChart::MatrixChart(std::vector<std::string> rows, std::vector<std::string> columns)
    : rows_(std::move(rows)), columns_(std::move(columns)), cells_(rows_.size() * columns_.size(), 0) {}

void MatrixChart::Set(size_t row, size_t column, uint64_t value) {
  if (row < rows_.size() && column < columns_.size()) cells_[row * columns_.size() + column] = value;
}

std::string MatrixChart::Svg(std::string_view title, std::string_view rowAxis, std::string_view columnAxis) const {
  size_t codeChars = 1;
  for (const std::string& row : rows_) codeChars = std::max(codeChars, HtmlText::Characters(row));
  const double left = static_cast<double>(codeChars) * kCodeChar + 16;
  const std::string axes = "rows: " + std::string(rowAxis) + ", columns: " + std::string(columnAxis);
  const double width = std::max(left + static_cast<double>(columns_.size()) * kCellWidth + 4,
                                static_cast<double>(HtmlText::Characters(axes)) * kAxisChar + 8);
  const double height = kHeader + static_cast<double>(rows_.size()) * kCellHeight + 4;
  const uint64_t largest = cells_.empty() ? 0 : *std::max_element(cells_.begin(), cells_.end());

  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart matrix\" viewBox=\"0 0 " + Fixed(width) +
                    " " + Fixed(height) + "\" width=\"" + Fixed(width) + "\" role=\"img\" aria-label=\"";
  HtmlText::Append(out, title);
  out += "\"><title>";
  HtmlText::Append(out, title);
  out += "</title><text class=\"axis-label\" x=\"0\" y=\"14\">";
  HtmlText::Append(out, axes);
  out += "</text>";
  for (size_t c = 0; c < columns_.size(); ++c) {
    out += "<text class=\"code\" text-anchor=\"middle\" x=\"" +
           Fixed(left + (static_cast<double>(c) + 0.5) * kCellWidth) + "\" y=\"" + Fixed(kHeader - 8) + "\">";
    HtmlText::Append(out, columns_[c]);
    out += "</text>";
  }
  for (size_t r = 0; r < rows_.size(); ++r) {
    const double top = kHeader + static_cast<double>(r) * kCellHeight;
    out += "<text class=\"code\" x=\"0\" y=\"" + Fixed(top + 17) + "\">";
    HtmlText::Append(out, rows_[r]);
    out += "</text>";
    for (size_t c = 0; c < columns_.size(); ++c) {
      const uint64_t value = cells_[r * columns_.size() + c];
      const double x = left + static_cast<double>(c) * kCellWidth;
      if (value == 0) {
        out += "<rect class=\"cell empty\" x=\"" + Fixed(x + 1) + "\" y=\"" + Fixed(top + 1) + "\" width=\"" +
               Fixed(kCellWidth - 2) + "\" height=\"" + Fixed(kCellHeight - 2) + "\"/>";
        continue;
      }
      // The square root keeps a few large cells from washing the rest out.
      const double level =
          largest <= 1 ? 1 : std::sqrt(static_cast<double>(value - 1)) / std::sqrt(static_cast<double>(largest - 1));
      const int grey = kLightest - static_cast<int>(level * (kLightest - kDarkest));
      char fill[16];
      std::snprintf(fill, sizeof fill, "#%02x%02x%02x", grey, grey, grey);
      out += "<g class=\"cell\" data-from=\"";
      HtmlText::Append(out, rows_[r]);
      out += "\" data-to=\"";
      HtmlText::Append(out, columns_[c]);
      out += "\" data-value=\"" + std::to_string(value) + "\"><rect x=\"" + Fixed(x + 1) + "\" y=\"" + Fixed(top + 1) +
             "\" width=\"" + Fixed(kCellWidth - 2) + "\" height=\"" + Fixed(kCellHeight - 2) + "\" fill=\"" + fill +
             "\"/><text class=\"" + (grey < kWhiteTextBelow ? "value on-dark" : "value") +
             "\" text-anchor=\"middle\" x=\"" + Fixed(x + kCellWidth / 2) + "\" y=\"" + Fixed(top + 17) + "\">";
      HtmlText::Append(out, HtmlText::Number(value));
      out += "</text></g>";
    }
  }
  out += "</svg>";
  return out;
}

}  // namespace quorvel::host
