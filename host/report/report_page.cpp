#include "host/report/report_page.h"

#include "host/report/html_text.h"

namespace quorvel::host {
namespace {

// Nothing may load: no script, no font, no image, no frame, no form target. The style is the
// page's own.
constexpr std::string_view kPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'";

// Greys and one dark blue: on a grey-scale print the bars stay dark and every figure is written
// beside its bar. The ungroupable bar is hatched, so it stands out without colour.
constexpr std::string_view kStyle = R"(
:root { --ink: #17202b; --muted: #56616f; --rule: #d3d9e1; --bar: #2c5a86; --mark: #7a2a2a; }
* { box-sizing: border-box; }
html { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { margin: 0; background: #fff; color: var(--ink);
  font: 14px/1.45 "Segoe UI", "Helvetica Neue", Arial, "Liberation Sans", "DejaVu Sans", sans-serif; }
main { max-width: 1040px; margin: 0 auto; padding: 28px 36px 48px; }
header.report { border-bottom: 3px solid var(--ink); padding-bottom: 12px; }
header.report .brand { font-size: 12px; letter-spacing: .12em; text-transform: uppercase; color: var(--muted); }
h1 { font-size: 28px; line-height: 1.2; margin: 4px 0 6px; }
.subtitle { color: var(--muted); margin: 0; }
h2 { font-size: 20px; margin: 0 0 12px; padding-bottom: 4px; border-bottom: 1px solid var(--rule); }
h3 { font-size: 15px; margin: 22px 0 8px; }
p { margin: 6px 0 10px; max-width: 78ch; }
section { margin-top: 34px; }
.tiles { display: grid; grid-template-columns: repeat(auto-fit, minmax(150px, 1fr)); gap: 12px; margin: 22px 0 6px; }
.tile { border: 1px solid var(--rule); border-left: 5px solid var(--ink); padding: 10px 12px; break-inside: avoid; }
.tile .label { font-size: 12px; color: var(--muted); text-transform: uppercase; letter-spacing: .06em; }
.tile .value { font-size: 26px; font-weight: 700; line-height: 1.2; font-variant-numeric: tabular-nums; }
.tile .note { font-size: 12px; color: var(--muted); }
.notice { margin: 18px 0 0; padding: 10px 14px; border: 2px solid var(--ink); font-weight: 600; }
.notice.failure { border-color: var(--mark); border-width: 3px; }
.notice.failure::before { content: "\26A0  "; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 3px 18px; margin: 8px 0 14px; }
dl.facts dt { color: var(--muted); }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
dl.facts.code dd, .code { font-family: "DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace; font-size: 12.5px; }
figure { margin: 16px 0 26px; break-inside: avoid; }
figcaption { font-weight: 600; margin-bottom: 8px; }
svg.chart { display: block; width: 100%; height: auto; }
svg.chart.matrix { width: auto; max-width: 100%; }
svg.chart text { font-size: 12px; fill: var(--ink); }
svg.chart text.code { font-family: "DejaVu Sans Mono", "Liberation Mono", Menlo, Consolas, monospace; font-weight: 700; }
svg.chart text.name, svg.chart text.share, svg.chart text.axis-label { fill: var(--muted); }
svg.chart text.value.on-dark { fill: #fff; font-weight: 700; }
svg.chart rect.bar { fill: var(--bar); }
svg.chart rect.bar.marked { fill: url(#q-hatch); stroke: var(--mark); stroke-width: 1; }
svg.chart rect.cell.empty { fill: #fafbfc; stroke: #e6e9ee; }
svg.chart line.axis { stroke: var(--muted); stroke-width: 1; }
table.figures { border-collapse: collapse; width: 100%; margin: 10px 0 4px; font-size: 13px;
  font-variant-numeric: tabular-nums; }
table.figures caption { caption-side: bottom; text-align: left; color: var(--muted); font-size: 12px; padding-top: 4px; }
table.figures th { text-align: left; font-weight: 600; border-bottom: 2px solid var(--ink); padding: 4px 8px; }
table.figures td { border-bottom: 1px solid var(--rule); padding: 3px 8px; vertical-align: top; overflow-wrap: break-word; }
table.figures td.digest { overflow-wrap: anywhere; }
.nowrap { white-space: nowrap; }
table.figures .number { text-align: right; white-space: nowrap; }
table.figures tr { break-inside: avoid; }
footer.report { margin-top: 40px; padding-top: 8px; border-top: 1px solid var(--rule); color: var(--muted); font-size: 12px; }
svg.defs { position: absolute; width: 0; height: 0; }
@page { size: A4; margin: 14mm 12mm; }
@media print {
  body { font-size: 11pt; }
  main { max-width: none; padding: 0; }
  section { margin-top: 22px; }
  h2 { break-after: avoid; }
  h3, figcaption { break-after: avoid; }
}
)";

// The ungroupable bar's hatching, drawn once for every chart of the page.
constexpr std::string_view kDefinitions =
    "<svg class=\"defs\" aria-hidden=\"true\" focusable=\"false\"><defs><pattern id=\"q-hatch\" width=\"6\" "
    "height=\"6\" patternUnits=\"userSpaceOnUse\" patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" "
    "fill=\"#ffffff\"/><rect width=\"3\" height=\"6\" fill=\"#7a2a2a\"/></pattern></defs></svg>";

}  // namespace

ReportPage::ReportPage(std::string_view title, std::string_view subtitle) : title_(title) {
  body_ += "<header class=\"report\"><div class=\"brand\">Quorvel</div><h1>";
  HtmlText::Append(body_, title);
  body_ += "</h1><p class=\"subtitle\">";
  HtmlText::Append(body_, subtitle);
  body_ += "</p></header>\n";
}

void ReportPage::Tiles(const std::vector<Tile>& tiles) {
  body_ += "<div class=\"tiles\">";
  for (const Tile& tile : tiles) {
    body_ += "<div class=\"tile\" data-tile=\"";
    HtmlText::Append(body_, tile.key);
    body_ += "\"><div class=\"label\">";
    HtmlText::Append(body_, tile.label);
    body_ += "</div><div class=\"value\">";
    HtmlText::Append(body_, tile.value);
    body_ += "</div>";
    if (!tile.note.empty()) {
      body_ += "<div class=\"note\">";
      HtmlText::Append(body_, tile.note);
      body_ += "</div>";
    }
    body_ += "</div>";
  }
  body_ += "</div>\n";
}

void ReportPage::Notice(std::string_view text, bool failure) {
  body_ += failure ? "<div class=\"notice failure\" role=\"alert\">" : "<div class=\"notice\">";
  HtmlText::Append(body_, text);
  body_ += "</div>\n";
}

void ReportPage::Section(std::string_view id, std::string_view title) {
  if (inSection_) body_ += "</section>\n";
  inSection_ = true;
  body_ += "<section data-section=\"";
  HtmlText::Append(body_, id);
  body_ += "\"><h2>";
  HtmlText::Append(body_, title);
  body_ += "</h2>\n";
}

void ReportPage::Heading(std::string_view text) {
  body_ += "<h3>";
  HtmlText::Append(body_, text);
  body_ += "</h3>\n";
}

void ReportPage::Paragraph(std::string_view text) {
  body_ += "<p>";
  HtmlText::Append(body_, text);
  body_ += "</p>\n";
}

void ReportPage::FactList(const Facts& facts, bool code) {
  body_ += code ? "<dl class=\"facts code\">" : "<dl class=\"facts\">";
  for (const auto& [name, value] : facts) {
    body_ += "<dt>";
    HtmlText::Append(body_, name);
    body_ += "</dt><dd>";
    HtmlText::Append(body_, value);
    body_ += "</dd>";
  }
  body_ += "</dl>\n";
}

void ReportPage::Figure(std::string_view id, std::string_view caption, const std::string& svg,
                        const std::string& below) {
  body_ += "<figure data-figure=\"";
  HtmlText::Append(body_, id);
  body_ += "\"><figcaption>";
  HtmlText::Append(body_, caption);
  body_ += "</figcaption>";
  body_ += svg;
  body_ += below;
  body_ += "</figure>\n";
}

std::string ReportPage::Finish(std::string_view footer) {
  std::string page = "<!DOCTYPE html>\n<html lang=\"en-GB\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  page += kPolicy;
  page += "\">\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  HtmlText::Append(page, title_);
  page += "</title>\n<style>";
  page += kStyle;
  page += "</style>\n</head>\n<body>\n";
  page += kDefinitions;
  page += "\n<main>\n";
  page += body_;
  if (inSection_) page += "</section>\n";
  page += "<footer class=\"report\">";
  HtmlText::Append(page, footer);
  page += "</footer>\n</main>\n</body>\n</html>\n";
  return page;
}

}  // namespace quorvel::host
