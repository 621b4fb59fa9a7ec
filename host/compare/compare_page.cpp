#include "host/compare/compare_page.h"

#include <algorithm>
#include <map>
#include <utility>

#include "host/report/bar_chart.h"
#include "host/report/html_table.h"
#include "host/report/html_text.h"
#include "host/report/matrix_chart.h"
#include "host/report/report_page.h"

namespace quorvel::host {
namespace {

std::string Shown(const std::string& hrg) { return hrg.empty() ? "(none)" : hrg; }

std::string Plural(uint64_t n, const char* one, const char* many) {
  return HtmlText::Number(n) + " " + (n == 1 ? one : many);
}

// "2024-06-01 12:00:00 UTC".
std::string Time(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// The HRGs of the most frequent transitions on one side, most spells first, at most limit.
template <typename Side>
std::vector<std::string> Most(const std::vector<CompareReport::TransitionFigures>& transitions, Side side,
                              size_t limit) {
  std::map<std::string, uint64_t> totals;
  for (const auto& transition : transitions) totals[side(transition)] += transition.count;
  std::vector<std::pair<std::string, uint64_t>> sorted(totals.begin(), totals.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> most;
  for (size_t i = 0; i < sorted.size() && i < limit; ++i) most.push_back(sorted[i].first);
  return most;
}

size_t IndexOf(const std::vector<std::string>& list, const std::string& item) {
  return static_cast<size_t>(std::find(list.begin(), list.end(), item) - list.begin());
}

void Transitions(ReportPage& page, const CompareReport::MethodFigures& method, const CodeLabels& labels) {
  const std::string of = method.episodeHrgs ? "episode HRGs" : "spell HRG";
  page.Heading(method.method + ": " + Plural(method.hrgChanged, "spell", "spells") + " with another HRG, " +
               HtmlText::Share(method.hrgChanged, method.spells) + " of " + HtmlText::Number(method.spells));
  if (method.episodeHrgs) {
    page.Paragraph(method.method +
                   " groups each episode (or day) on its own: a transition is counted once for each spell in which "
                   "one of its episodes' HRGs moved.");
  }
  if (!method.transitions.empty()) {
    const auto from = [](const CompareReport::TransitionFigures& t) { return Shown(t.from); };
    const auto to = [](const CompareReport::TransitionFigures& t) { return Shown(t.to); };
    const std::vector<std::string> rows = Most(method.transitions, from, ComparePage::kMatrixHrgs);
    const std::vector<std::string> columns = Most(method.transitions, to, ComparePage::kMatrixHrgs);
    MatrixChart matrix(rows, columns);
    uint64_t outside = 0;
    for (const auto& transition : method.transitions) {
      const size_t row = IndexOf(rows, from(transition));
      const size_t column = IndexOf(columns, to(transition));
      if (row < rows.size() && column < columns.size()) {
        matrix.Set(row, column, transition.count);
      } else {
        outside += transition.count;
      }
    }
    std::string caption = "Transitions of the " + of + ", old to new: spells in each cell";
    if (outside > 0) caption += " (and " + HtmlText::Number(outside) + " outside these rows and columns)";
    page.Figure("matrix-" + method.method, caption, matrix.Svg(caption, "old HRG", "new HRG"));

    HtmlTable table("transitions-" + method.method, {"#", "Old", "Old name", "New", "New name", "Spells", "e.g."});
    const size_t shown = std::min(method.transitions.size(), ComparePage::kTopTransitions);
    for (size_t i = 0; i < shown; ++i) {
      const auto& transition = method.transitions[i];
      std::string examples;
      for (const std::string& example : transition.examples) examples += (examples.empty() ? "" : ", ") + example;
      table.Add(Shown(transition.from) + " -> " + Shown(transition.to),
                {{std::to_string(i + 1), {}, HtmlTable::Kind::kNumber},
                 HtmlTable::Code(Shown(transition.from)),
                 HtmlTable::Text(labels.Find(transition.from)),
                 HtmlTable::Code(Shown(transition.to)),
                 HtmlTable::Text(labels.Find(transition.to)),
                 HtmlTable::Count(transition.count),
                 HtmlTable::Codes(examples)});
    }
    const std::string note = method.transitions.size() > shown ? HtmlText::Number(method.transitions.size() - shown) +
                                                                     " more transitions; --format json lists every one"
                                                               : "";
    page.Figure("transitions-table-" + method.method, "The most frequent transitions, with the first spells of each",
                {}, table.Html(note));
  }
  if (!method.fields.empty()) {
    BarChart fields(method.spells);
    for (const auto& field : method.fields) fields.Add({field.field, {}, {}, field.spells, false, {}, 0});
    const std::string caption =
        "Output fields that changed, " + method.method + ": spells, of " + HtmlText::Number(method.spells);
    page.Figure("fields-" + method.method, caption, fields.Svg(caption));
  }
}

}  // namespace

std::string ComparePage::Page(const CompareReport::Figures& figures, const CompareReport::Side& oldSide,
                              const CompareReport::Side& newSide, const Run& run, const CodeLabels& labels) {
  const bool sameData = oldSide.refdata == newSide.refdata && oldSide.digest == newSide.digest;
  const std::string what = sameData ? "plug-in build" : "reference data";
  std::string from = run.inputs.size() == 1 ? run.inputs.front() : Plural(run.inputs.size(), "input", "inputs");
  ReportPage page(
      "What the new " + what + " changes",
      Plural(figures.spells, "spell", "spells") + " from " + from + ", grouped with " +
          (sameData ? oldSide.plugin + " and " + newSide.plugin : oldSide.refdata + " and " + newSide.refdata) +
          " on " + Time(run.ended));
  page.Tiles({
      {"records", "Records", HtmlText::Number(figures.records),
       figures.badRecords == 0 ? "no bad records" : Plural(figures.badRecords, "bad record", "bad records")},
      {"spells", "Spells compared", HtmlText::Number(figures.spells), ""},
      {"hrg-changed", "Another HRG", HtmlText::Share(figures.hrgChanged, figures.spells),
       Plural(figures.hrgChanged, "spell", "spells")},
      {"changed", "Any change", HtmlText::Share(figures.changed, figures.spells),
       Plural(figures.changed, "spell", "spells")},
  });

  page.Section("sides", "Old and new");
  HtmlTable sides("sides", {"", "Reference data", "SHA-256", "Plug-in", "Version"});
  for (const auto& [name, side] : {std::pair{"old", &oldSide}, std::pair{"new", &newSide}}) {
    sides.Add(name, {HtmlTable::Text(name), HtmlTable::Code(side->refdata),
                     HtmlTable::Digest(side->digest.empty() ? "unknown" : side->digest), HtmlTable::Code(side->plugin),
                     HtmlTable::Text(side->version)});
  }
  page.Html(sides.Html());
  std::string inputs;
  for (const std::string& input : run.inputs) inputs += (inputs.empty() ? "" : ", ") + input;
  page.FactList({
      {"Inputs", inputs},
      {"Started", Time(run.started)},
      {"Ended", Time(run.ended)},
      {"Grouping twice took", HtmlText::Seconds(run.seconds)},
      {"Bad records", HtmlText::Number(figures.badRecords) + " (not compared)"},
  });
  if (!figures.firstBadRecords.empty()) {
    HtmlTable bad("bad-records", {"Not compared: where and why"});
    for (const std::string& description : figures.firstBadRecords) bad.Add({}, {HtmlTable::Text(description)});
    const uint64_t more = figures.badRecords - figures.firstBadRecords.size();
    page.Html(bad.Html(more > 0 ? "and " + HtmlText::Number(more) + " more" : ""));
  }

  page.Section("methods", "By grouping method");
  HtmlTable methods("methods", {"Method", "Spells", "Another HRG", "Share", "Any change", "Share with any change"});
  BarChart shares(0, true);
  for (const auto& method : figures.methods) {
    methods.Add(method.method, {HtmlTable::Code(method.method), HtmlTable::Count(method.spells),
                                HtmlTable::Count(method.hrgChanged), HtmlTable::Share(method.hrgChanged, method.spells),
                                HtmlTable::Count(method.changed), HtmlTable::Share(method.changed, method.spells)});
    shares.Add(
        {method.method, {}, {}, method.hrgChanged, false, "of " + HtmlText::Number(method.spells), method.spells});
  }
  if (figures.methods.empty()) {
    page.Paragraph("No spell was compared.");
  } else {
    const std::string caption = "Spells with another HRG, per grouping method";
    page.Figure("hrg-changed", caption, shares.Svg(caption), methods.Html());
  }

  bool any = false;
  for (const auto& method : figures.methods) {
    if (method.changed == 0) continue;
    if (!any) page.Section("changes", "What moves where");
    any = true;
    Transitions(page, method, labels);
  }
  if (!any && !figures.methods.empty()) {
    page.Section("changes", "What moves where");
    page.Paragraph("Nothing changed: every spell got the same reply from both sides.");
  }
  return page.Finish("Written by quorvel compare " + run.commandVersion + " at " + Time(run.ended) +
                     " from the comparison's figures: every figure here is one --format json writes.");
}

}  // namespace quorvel::host
