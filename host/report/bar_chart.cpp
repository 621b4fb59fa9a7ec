#include "host/report/bar_chart.h"

#include <algorithm>
#include <cstdio>

#include "host/report/html_text.h"

namespace quorvel::host {
namespace {

// The chart is drawn on a grid this wide and scales with the page; widths of text are estimated
// from character counts (a system face at 12 px), generously, since no font is measured.
constexpr double kWidth = 960;
constexpr double kRow = 22;
constexpr double kBarHeight = 14;
constexpr double kCodeChar = 7.6;
constexpr double kNameChar = 6.4;
constexpr double kValueChar = 6.8;
constexpr double kMinimumBars = 300;
constexpr size_t kMostNameChars = 48;

std::string Fixed(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::string BarChart::Svg(std::string_view title) const {
  std::vector<std::string> values;
  size_t codeChars = 1;
  size_t nameChars = 0;
  size_t valueChars = 1;
  // What a bar's length is in proportion to: its count, or its share.
  std::vector<double> sizes;
  double largest = 0;
  for (const Bar& bar : bars_) {
    std::string value = HtmlText::Number(bar.value);
    const uint64_t of = bar.of > 0 ? bar.of : total_;
    if (of > 0) value += " \xC2\xB7 " + HtmlText::Share(bar.value, of);
    if (!bar.note.empty()) value += " \xC2\xB7 " + bar.note;
    valueChars = std::max(valueChars, HtmlText::Characters(value));
    values.push_back(std::move(value));
    codeChars = std::max(codeChars, HtmlText::Characters(bar.label.empty() ? bar.key : bar.label));
    nameChars = std::max(nameChars, HtmlText::Characters(bar.name));
    const double size = !byShare_ ? static_cast<double>(bar.value)
                        : of > 0  ? static_cast<double>(bar.value) / static_cast<double>(of)
                                  : 0;
    sizes.push_back(size);
    largest = std::max(largest, size);
  }
  const double codeWidth = static_cast<double>(codeChars) * kCodeChar + 12;
  const double valueWidth = static_cast<double>(valueChars) * kValueChar + 10;
  // Names give way to the bars: they are cut to what leaves the bars room.
  const double roomForNames = std::max(0.0, kWidth - codeWidth - valueWidth - kMinimumBars);
  nameChars = std::min({nameChars, kMostNameChars, static_cast<size_t>(roomForNames / kNameChar)});
  const double nameWidth = nameChars > 0 ? static_cast<double>(nameChars) * kNameChar + 12 : 0;
  const double left = codeWidth + nameWidth;
  const double barRoom = kWidth - left - valueWidth;
  const double height = static_cast<double>(bars_.size()) * kRow + 6;

  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart bars\" viewBox=\"0 0 " + Fixed(kWidth) +
                    " " + Fixed(height) + "\" role=\"img\" aria-label=\"";
  HtmlText::Append(out, title);
  out += "\"><title>";
  HtmlText::Append(out, title);
  out += "</title>";
  for (size_t i = 0; i < bars_.size(); ++i) {
    const Bar& bar = bars_[i];
    const double top = static_cast<double>(i) * kRow + 3;
    const double baseline = top + 15;
    const double length = largest == 0 || bar.value == 0 ? 0 : std::max(1.0, barRoom * sizes[i] / largest);
    out += "<g class=\"bar\" data-key=\"";
    HtmlText::Append(out, bar.key);
    out += "\" data-value=\"" + std::to_string(bar.value) + "\">";
    if (!bar.name.empty()) {
      out += "<title>";
      HtmlText::Append(out, (bar.label.empty() ? bar.key : bar.label) + " " + bar.name);
      out += "</title>";
    }
    out += "<text class=\"code\" x=\"0\" y=\"" + Fixed(baseline) + "\">";
    HtmlText::Append(out, bar.label.empty() ? bar.key : bar.label);
    out += "</text>";
    if (nameChars > 0 && !bar.name.empty()) {
      out += "<text class=\"name\" x=\"" + Fixed(codeWidth) + "\" y=\"" + Fixed(baseline) + "\">";
      HtmlText::Append(out, HtmlText::Cut(bar.name, nameChars));
      out += "</text>";
    }
    if (bar.value > 0) {
      out += std::string("<rect class=\"") + (bar.marked ? "bar marked" : "bar") + "\" x=\"" + Fixed(left) + "\" y=\"" +
             Fixed(top + (kRow - kBarHeight) / 2 - 1) + "\" width=\"" + Fixed(length) + "\" height=\"" +
             Fixed(kBarHeight) + "\"/>";
    }
    out += "<text class=\"value\" x=\"" + Fixed(left + length + 6) + "\" y=\"" + Fixed(baseline) + "\">";
    HtmlText::Append(out, values[i]);
    out += "</text></g>";
  }
  out += "</svg>";
  return out;
}

}  // namespace quorvel::host
