// One report page: a self-contained HTML document (its style inline, its charts inline SVG, no
// script, nothing fetched: a Content-Security-Policy forbids every load), which opens from disk,
// prints on A4 and reads without colour. It holds what it is given, aggregates only, so it is as
// quick to write and open for ten million records as for ten. Filled in reading order by one
// thread; Finish gives the document.
#ifndef QUORVEL_HOST_REPORT_REPORT_PAGE_H_
#define QUORVEL_HOST_REPORT_REPORT_PAGE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::host {

class ReportPage {
 public:
  // A key figure at the top of the page.
  struct Tile {
    std::string key;    // data-tile
    std::string label;  // "Records"
    std::string value;  // "1,234,567"
    std::string note;   // "98.2% valid", or empty
  };
  using Facts = std::vector<std::pair<std::string, std::string>>;

  // title: the page's heading and the document's title; subtitle: the line under it.
  ReportPage(std::string_view title, std::string_view subtitle);

  void Tiles(const std::vector<Tile>& tiles);
  // A notice before everything else; failure words it as a failure (in words, not only colour).
  void Notice(std::string_view text, bool failure);
  // Opens a section (and closes the one before): id names it (data-section), title heads it.
  void Section(std::string_view id, std::string_view title);
  void Heading(std::string_view text);
  void Paragraph(std::string_view text);
  // Name and value pairs, as a two-column list; values in a fixed-width face when code is set
  // (paths and digests).
  void FactList(const Facts& facts, bool code = false);
  // A chart with its caption, and what goes under it (a table's HTML, or nothing).
  void Figure(std::string_view id, std::string_view caption, const std::string& svg, const std::string& below = {});
  // HTML made by the report's own parts (a table).
  void Html(const std::string& html) { body_ += html; }

  // The document; footer: the last line (what wrote it, when).
  std::string Finish(std::string_view footer);

 private:
  std::string title_;
  std::string body_;
  bool inSection_ = false;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_REPORT_REPORT_PAGE_H_
