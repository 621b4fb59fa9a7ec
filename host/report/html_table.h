// A table of figures on a report page: a heading per column, and rows of cells whose numbers sit
// to the right and carry their exact value in data-value, so a reader (or a test) gets the number
// whatever way it is written on the page. Filled by one thread, then written.
#ifndef QUORVEL_HOST_REPORT_HTML_TABLE_H_
#define QUORVEL_HOST_REPORT_HTML_TABLE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::host {

class HtmlTable {
 public:
  // How a cell is set: text; a number, to the right; a code or path in a fixed-width face, broken
  // only between words; a digest, which may break anywhere; a list of codes joined by ", ", each
  // kept on one line (spell Ids with hyphens).
  enum class Kind { kText, kNumber, kCode, kDigest, kCodes };
  struct Cell {
    std::string text;   // as shown
    std::string value;  // data-value, or empty for none
    Kind kind = Kind::kText;
  };

  // name: data-table, by which the page's readers find the table.
  HtmlTable(std::string name, std::vector<std::string> headings);

  static Cell Text(std::string_view text) { return {std::string(text), {}, Kind::kText}; }
  static Cell Code(std::string_view text) { return {std::string(text), {}, Kind::kCode}; }
  static Cell Digest(std::string_view text) { return {std::string(text), {}, Kind::kDigest}; }
  static Cell Codes(std::string_view text) { return {std::string(text), {}, Kind::kCodes}; }
  // A count, written with thousands separators.
  static Cell Count(uint64_t n);
  // A share of whole, with the part as its value.
  static Cell Share(uint64_t part, uint64_t whole);

  // key: data-key of the row (an HRG, a field and message), or empty.
  void Add(std::string key, std::vector<Cell> cells);
  bool Empty() const { return rows_.empty(); }

  // The table; a caption line when note is given (how many rows were left out, and where all are).
  // A column with nothing in any row (names, when no label file gave any) is left out.
  std::string Html(std::string_view note = {}) const;

 private:
  struct Row {
    std::string key;
    std::vector<Cell> cells;
  };
  std::string name_;
  std::vector<std::string> headings_;
  std::vector<Row> rows_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REPORT_HTML_TABLE_H_
