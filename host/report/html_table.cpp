#include "host/report/html_table.h"

#include <utility>

#include "host/report/html_text.h"

namespace quorvel::host {
namespace {

// Each code of a ", "-joined list in a span of its own that does not break.
void AppendCodes(std::string& out, std::string_view codes) {
  constexpr std::string_view kJoin = ", ";
  for (size_t start = 0;;) {
    const size_t end = codes.find(kJoin, start);
    out += "<span class=\"nowrap\">";
    HtmlText::Append(out, codes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    out += "</span>";
    if (end == std::string_view::npos) return;
    out += kJoin;
    start = end + kJoin.size();
  }
}

}  // namespace

HtmlTable::HtmlTable(std::string name, std::vector<std::string> headings)
    : name_(std::move(name)), headings_(std::move(headings)) {}

HtmlTable::Cell HtmlTable::Count(uint64_t n) { return {HtmlText::Number(n), std::to_string(n), Kind::kNumber}; }

HtmlTable::Cell HtmlTable::Share(uint64_t part, uint64_t whole) {
  return {HtmlText::Share(part, whole), std::to_string(part), Kind::kNumber};
}

void HtmlTable::Add(std::string key, std::vector<Cell> cells) { rows_.push_back({std::move(key), std::move(cells)}); }

std::string HtmlTable::Html(std::string_view note) const {
  // Which columns hold numbers, from the first row: their headings align with them.
  std::vector<bool> numbers(headings_.size(), false);
  if (!rows_.empty()) {
    for (size_t i = 0; i < headings_.size() && i < rows_.front().cells.size(); ++i) {
      numbers[i] = rows_.front().cells[i].kind == Kind::kNumber;
    }
  }
  std::vector<bool> used(headings_.size(), rows_.empty());
  for (const Row& row : rows_) {
    for (size_t i = 0; i < used.size() && i < row.cells.size(); ++i) used[i] = used[i] || !row.cells[i].text.empty();
  }
  std::string out = "<table class=\"figures\" data-table=\"";
  HtmlText::Append(out, name_);
  out += "\">";
  if (!note.empty()) {
    out += "<caption>";
    HtmlText::Append(out, note);
    out += "</caption>";
  }
  out += "<thead><tr>";
  for (size_t i = 0; i < headings_.size(); ++i) {
    if (!used[i]) continue;
    out += numbers[i] ? "<th class=\"number\" scope=\"col\">" : "<th scope=\"col\">";
    HtmlText::Append(out, headings_[i]);
    out += "</th>";
  }
  out += "</tr></thead><tbody>";
  for (const Row& row : rows_) {
    out += "<tr";
    if (!row.key.empty()) {
      out += " data-key=\"";
      HtmlText::Append(out, row.key);
      out += "\"";
    }
    out += ">";
    for (size_t i = 0; i < row.cells.size(); ++i) {
      const Cell& cell = row.cells[i];
      if (i < used.size() && !used[i]) continue;
      out += "<td";
      static constexpr const char* kClasses[] = {"", " class=\"number\"", " class=\"code\"", " class=\"code digest\"",
                                                 " class=\"code\""};
      out += kClasses[static_cast<size_t>(cell.kind)];
      if (!cell.value.empty()) {
        out += " data-value=\"";
        HtmlText::Append(out, cell.value);
        out += "\"";
      }
      out += ">";
      if (cell.kind == Kind::kCodes) {
        AppendCodes(out, cell.text);
      } else {
        HtmlText::Append(out, cell.text);
      }
      out += "</td>";
    }
    out += "</tr>";
  }
  out += "</tbody></table>\n";
  return out;
}

}  // namespace quorvel::host
