#include "host/run/run_report.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "host/report/bar_chart.h"
#include "host/report/column_chart.h"
#include "host/report/html_table.h"
#include "host/report/html_text.h"
#include "host/report/report_page.h"

namespace quorvel::host {
namespace {

using Count = RunSummary::Count;

constexpr std::string_view kUngroupable = "UZ01Z";
constexpr size_t kErrorBars = 20;

struct Named {
  std::string_view code;
  std::string_view name;
};

// The chapters of the HRG design, by the first letter of the HRG.
constexpr Named kChapters[] = {
    {"A", "Nervous system"},
    {"B", "Eyes and periorbita"},
    {"C", "Mouth, head, neck and ears"},
    {"D", "Respiratory system"},
    {"E", "Cardiac surgery and primary cardiac conditions"},
    {"F", "Digestive system"},
    {"G", "Hepatobiliary and pancreatic system"},
    {"H", "Musculoskeletal system"},
    {"J", "Skin, breast and burns"},
    {"K", "Endocrine and metabolic system"},
    {"L", "Urinary tract and male reproductive system"},
    {"M", "Female reproductive system"},
    {"N", "Obstetrics"},
    {"P", "Paediatric medicine"},
    {"Q", "Vascular system"},
    {"R", "Diagnostic imaging"},
    {"S", "Haematology, chemotherapy, radiotherapy and specialist palliative care"},
    {"U", "Error groups (ungroupable)"},
    {"V", "Multiple trauma, emergency medicine and rehabilitation"},
    {"W", "Outpatient procedures and immunology"},
    {"X", "Critical care and high-cost drugs"},
};

// What each grouping method flag says chose the HRG.
constexpr Named kFlags[] = {
    {"P", "procedure"},   {"D", "diagnosis"},        {"M", "multiple trauma"},
    {"B", "burns"},       {"G", "global exception"}, {"O", "outpatient attendance type"},
    {"U", "ungroupable"},
};

template <size_t N>
std::string Lookup(const Named (&table)[N], std::string_view code) {
  for (const Named& entry : table) {
    if (entry.code == code) return std::string(entry.name);
  }
  return {};
}

std::string HrgName(const CodeLabels& labels, std::string_view hrg) {
  const std::string_view name = labels.Find(hrg);
  if (!name.empty()) return std::string(name);
  return hrg == kUngroupable ? "ungroupable" : "";
}

uint64_t Sum(const std::vector<Count>& counts) {
  uint64_t total = 0;
  for (const Count& count : counts) total += count.count;
  return total;
}

uint64_t Sum(const std::vector<RunSummary::Bin>& bins) {
  uint64_t total = 0;
  for (const RunSummary::Bin& bin : bins) total += bin.count;
  return total;
}

std::string BinLabel(const RunSummary::Bin& bin) {
  if (bin.open) return std::to_string(bin.from) + "+";
  if (bin.from == bin.to) return std::to_string(bin.from);
  return std::to_string(bin.from) + "\xE2\x80\x93" + std::to_string(bin.to);
}

std::string BinKey(const RunSummary::Bin& bin) {
  return std::to_string(bin.from) + (bin.open ? "+" : "-" + std::to_string(bin.to));
}

// "2024-06-01 12:00:00 UTC", from the provenance's ISO form (which has the milliseconds too).
std::string Time(ProvenanceRecord::Clock::time_point time) {
  std::string text = ProvenanceRecord::UtcTime(time);
  if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
  if (const size_t point = text.find('.'); point != std::string::npos) text.resize(point);
  return text + " UTC";
}

std::string Plural(uint64_t n, std::string_view one, std::string_view many) {
  return HtmlText::Number(n) + " " + std::string(n == 1 ? one : many);
}

// The error groups of the ungroupable: messages that begin with their code, "UZ13 - ...".
bool IsErrorGroup(const Count& error) {
  const std::string_view message = error.text;
  return message.size() >= 4 && message.starts_with("UZ") && message[2] >= '0' && message[2] <= '9' &&
         message[3] >= '0' && message[3] <= '9';
}

HtmlTable::Cell Rank(size_t i) { return {std::to_string(i + 1), {}, HtmlTable::Kind::kNumber}; }

// "12 more HRGs with 340 spells; --summary-json lists every one", or empty when none are left out.
std::string LeftOut(uint64_t kinds, uint64_t count, std::string_view what, std::string_view of) {
  if (kinds == 0) return {};
  return HtmlText::Number(kinds) + " more " + std::string(what) + " with " + HtmlText::Number(count) + " " +
         std::string(of) + "; --summary-json lists every one";
}

void RunFacts(ReportPage& page, const RunSummary::Figures& figures, const ProvenanceRecord& run) {
  page.Section("run", "The run");
  const double rate = figures.seconds > 0 ? static_cast<double>(figures.records) / figures.seconds : 0;
  page.FactList({
      {"Started", Time(run.started)},
      {"Ended", Time(run.ended)},
      {"Grouping took", HtmlText::Seconds(figures.seconds) + " (" + HtmlText::Number(static_cast<uint64_t>(rate)) +
                            " records a second)"},
      {"Records", HtmlText::Number(figures.records)},
      {"Spells", HtmlText::Number(figures.validSpells + figures.invalidSpells) + ": " +
                     HtmlText::Number(figures.validSpells) + " valid, " + HtmlText::Number(figures.invalidSpells) +
                     " invalid"},
      {"Bad records", HtmlText::Number(figures.badRecords) + " (not sent: each has an output record saying why)"},
      {"Values of the wrong type", HtmlText::Number(figures.wrongTypes) + " (passed over by the grouping)"},
  });
  std::string command;
  for (const std::string& argument : run.commandLine) command += (command.empty() ? "" : " ") + argument;
  page.FactList(
      {
          {"Reference data", run.referenceFolder},
          {"Its digest", "sha256:" + run.referenceDigest},
          {"Integrity check", run.referenceChecked ? "passed" : "skipped (--skip-refdata-check)"},
          {"Plug-in", run.pluginPath},
          {"Plug-in version", run.pluginVersion},
          {"quorvel version", run.commandVersion},
          {"Output",
           (run.outputPath == "-" ? std::string("standard output") : run.outputPath) + " (" + run.format + ")"},
          {"Command line", command},
      },
      true);

  page.Heading("Inputs");
  HtmlTable inputs("inputs", {"Input", "Kind", "Bytes", "SHA-256", "Read to the end"});
  for (const ProvenanceRecord::Input& input : run.inputs) {
    const uint64_t bytes = input.regularFile ? input.size : input.digest.bytesRead;
    inputs.Add(input.path,
               {HtmlTable::Code(input.standardInput ? "standard input" : input.path), HtmlTable::Text(input.kind),
                HtmlTable::Count(bytes), HtmlTable::Digest(input.digest.sha256),
                HtmlTable::Text(input.digest.readToEnd ? "yes" : "no")});
  }
  page.Html(inputs.Html());

  page.Heading("By grouping method");
  HtmlTable methods("methods", {"Method", "Spells", "Valid", "Valid share", "Episodes"});
  for (const RunSummary::MethodFigures& method : figures.methods) {
    methods.Add(method.method,
                {HtmlTable::Code(method.method.empty() ? "(none named)" : method.method),
                 HtmlTable::Count(method.spells), HtmlTable::Count(method.validSpells),
                 HtmlTable::Share(method.validSpells, method.spells), HtmlTable::Count(method.episodes)});
  }
  page.Html(methods.Html());

  if (!figures.firstBadRecords.empty()) {
    page.Heading("Bad records");
    HtmlTable bad("bad-records", {"Where and why"});
    for (const std::string& description : figures.firstBadRecords) bad.Add({}, {HtmlTable::Text(description)});
    const uint64_t more = figures.badRecords - figures.firstBadRecords.size();
    page.Html(bad.Html(more > 0 ? "and " + HtmlText::Number(more) + " more" : ""));
  }
}

// The top HRGs and their chapters, of the HRGs counted per spell or per episode.
void HrgMix(ReportPage& page, const std::vector<Count>& hrgs, const std::vector<Count>& chapters, std::string_view per,
            const CodeLabels& labels) {
  const uint64_t total = Sum(hrgs);
  const std::string counted = "per " + std::string(per);
  const std::string one(per);
  const std::string name = one + "s";
  const std::string column = per == "spell" ? "Spells" : "Episodes";
  const std::string heading = per == "spell" ? "HRGs of spells (the spell is grouped as a whole: APC)"
                                             : "HRGs of episodes (each episode or day is grouped on its own)";
  page.Heading(heading);
  BarChart chart(total);
  HtmlTable table("hrgs-per-" + one, {"#", "HRG", "Name", column, "Share"});
  const size_t shown = std::min(hrgs.size(), RunReport::kTopHrgs);
  uint64_t shownCount = 0;
  for (size_t i = 0; i < shown; ++i) {
    const Count& hrg = hrgs[i];
    const std::string hrgName = HrgName(labels, hrg.text);
    chart.Add({hrg.text, {}, hrgName, hrg.count, hrg.text == kUngroupable, {}});
    table.Add(hrg.text, {Rank(i), HtmlTable::Code(hrg.text), HtmlTable::Text(hrgName), HtmlTable::Count(hrg.count),
                         HtmlTable::Share(hrg.count, total)});
    shownCount += hrg.count;
  }
  const std::string caption = "The " + std::to_string(shown) + " most frequent HRGs " + counted + ", of " +
                              Plural(total, one, name) + " in " + Plural(hrgs.size(), "HRG", "HRGs");
  page.Figure("hrgs-per-" + std::string(per), caption, chart.Svg(caption),
              table.Html(LeftOut(hrgs.size() - shown, total - shownCount, "HRGs", name)));

  // Each bar has its count, share and name: no table needs to repeat them.
  BarChart chapterChart(total);
  for (const Count& chapter : chapters) {
    std::string chapterName(labels.Find(chapter.text));
    if (chapterName.empty()) chapterName = Lookup(kChapters, chapter.text);
    chapterChart.Add({chapter.text, {}, chapterName, chapter.count, chapter.text == "U", {}});
  }
  const std::string chapterCaption = "HRG chapters (the first letter of the HRG) " + counted;
  page.Figure("chapters-per-" + one, chapterCaption, chapterChart.Svg(chapterCaption));
}

void Ungroupable(ReportPage& page, const std::vector<Count>& hrgs, std::string_view per) {
  const uint64_t total = Sum(hrgs);
  if (total == 0) return;
  uint64_t ungroupable = 0;
  for (const Count& hrg : hrgs) {
    if (hrg.text == kUngroupable) ungroupable = hrg.count;
  }
  const std::string name = per == "spell" ? "spells" : "episodes";
  page.Paragraph(std::string(per == "spell" ? "Spells" : "Episodes") +
                 " ungroupable (UZ01Z): " + HtmlText::Number(ungroupable) + " of " + HtmlText::Number(total) + " " +
                 name + " with an HRG, " + HtmlText::Share(ungroupable, total) + ".");
}

void Grouping(ReportPage& page, const RunSummary::Figures& figures) {
  page.Section("grouping", "How records grouped");
  for (const RunSummary::MethodFigures& method : figures.methods) {
    if (method.groupingMethodFlags.empty()) continue;
    const uint64_t total = Sum(method.groupingMethodFlags);
    BarChart chart(total);
    for (const Count& flag : method.groupingMethodFlags) {
      chart.Add({flag.text, {}, Lookup(kFlags, flag.text), flag.count, flag.text == "U", {}});
    }
    const std::string caption = "Grouping method flags, " + method.method + ": which step chose the HRG, of " +
                                HtmlText::Number(total) + " HRGs";
    page.Figure("flags-" + method.method, caption, chart.Svg(caption));
  }

  page.Heading("The ungroupable");
  Ungroupable(page, figures.hrgsPerSpell, "spell");
  Ungroupable(page, figures.hrgsPerEpisode, "episode");
  std::vector<Count> groups;
  for (const Count& error : figures.errors) {
    if (IsErrorGroup(error)) groups.push_back(error);
  }
  if (groups.empty()) {
    page.Paragraph("No error group (UZ01 to UZ21) was raised.");
  } else {
    const uint64_t total = Sum(groups);
    BarChart chart(total);
    HtmlTable table("error-groups", {"Error group", "Field", "Count", "Share", "First at"});
    for (const Count& group : groups) {
      const std::string key = group.field + ": " + group.text;
      chart.Add(
          {key, group.text.substr(0, 4), group.text.size() > 7 ? group.text.substr(7) : "", group.count, false, {}});
      table.Add(key, {HtmlTable::Text(group.text), HtmlTable::Code(group.field), HtmlTable::Count(group.count),
                      HtmlTable::Share(group.count, total), HtmlTable::Code(group.first)});
    }
    const std::string caption =
        "Error groups: why records were ungroupable, of " + HtmlText::Number(total) + " error group errors";
    page.Figure("error-groups", caption, chart.Svg(caption), table.Html());
  }

  page.Heading("Errors by field and message");
  if (figures.errors.empty()) {
    page.Paragraph("No record has an error.");
  } else {
    const uint64_t total = Sum(figures.errors);
    BarChart chart(total);
    HtmlTable table("errors", {"#", "Field", "Message", "Count", "Share", "First at"});
    uint64_t listed = 0;
    for (size_t i = 0; i < figures.errors.size() && i < RunReport::kTopErrors; ++i) {
      const Count& error = figures.errors[i];
      const std::string key = error.field + ": " + error.text;
      if (i < kErrorBars)
        chart.Add({key, error.field.empty() ? "(spell)" : error.field, error.text, error.count, false, {}});
      table.Add(key, {Rank(i), HtmlTable::Code(error.field), HtmlTable::Text(error.text), HtmlTable::Count(error.count),
                      HtmlTable::Share(error.count, total), HtmlTable::Code(error.first)});
      listed += error.count;
    }
    const size_t shown = std::min(figures.errors.size(), RunReport::kTopErrors);
    const std::string caption = "The " + std::to_string(std::min(shown, kErrorBars)) + " most frequent errors, of " +
                                Plural(total, "error", "errors") + " of " +
                                Plural(figures.errors.size(), "kind", "kinds");
    page.Figure("errors", caption, chart.Svg(caption),
                table.Html(LeftOut(figures.errors.size() - shown, total - listed, "kinds", "errors")));
  }

  if (!figures.wrongTypeValues.empty()) {
    page.Heading("Values of the wrong type");
    page.Paragraph("The grouping passes over a value of the wrong JSON type as if it were absent.");
    HtmlTable table("wrong-types", {"Field", "What it was", "Count", "First at"});
    for (const Count& value : figures.wrongTypeValues) {
      table.Add(value.field + ": " + value.text, {HtmlTable::Code(value.field), HtmlTable::Text(value.text),
                                                  HtmlTable::Count(value.count), HtmlTable::Code(value.first)});
    }
    page.Html(table.Html());
  }
}

void Shape(ReportPage& page, const RunSummary::Figures& figures, const CodeLabels& labels) {
  page.Section("shape", "The shape of the data");
  std::vector<std::string> single;
  for (const RunSummary::MethodFigures& method : figures.methods) {
    const uint64_t total = Sum(method.episodesPerSpell);
    if (total == 0) continue;
    if (method.episodesPerSpell.front().count == total) {
      single.push_back(method.method);
      continue;
    }
    // A paediatric or neonatal critical care episode is one day of care.
    const bool days = method.method == "PCC" || method.method == "NCC";
    ColumnChart chart(total);
    for (const RunSummary::Bin& bin : method.episodesPerSpell) chart.Add(BinKey(bin), BinLabel(bin), bin.count);
    const std::string caption = (days ? "Days of care (episodes) per stay, " : "Episodes per spell, ") + method.method +
                                ": " + Plural(total, "spell", "spells");
    page.Figure("episodes-" + method.method, caption, chart.Svg(caption, days ? "days of care" : "episodes"));
  }
  if (!single.empty()) {
    std::string list;
    for (size_t i = 0; i < single.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == single.size() ? " and " : ", ") + single[i];
    }
    page.Paragraph("Every " + list + " record has one episode.");
  }

  const uint64_t durations = Sum(figures.epiDurPerSpell);
  if (durations > 0) {
    ColumnChart chart(durations);
    for (const RunSummary::Bin& bin : figures.epiDurPerSpell) chart.Add(BinKey(bin), BinLabel(bin), bin.count);
    const std::string caption = "Episode duration (EpiDur) per spell, in days: " + Plural(durations, "spell", "spells");
    page.Figure("epidur", caption, chart.Svg(caption, "days (EpiDur, critical care and rehabilitation days left out)"));
  }

  page.Heading("Unbundled HRGs");
  if (figures.unbundledHrgs.empty()) {
    page.Paragraph("No spell or episode has an unbundled HRG.");
    return;
  }
  BarChart chart(0);
  HtmlTable table("unbundled", {"#", "HRG", "Name", "Listed", "Days"});
  uint64_t total = 0;
  for (const RunSummary::Unbundled& hrg : figures.unbundledHrgs) total += hrg.count;
  uint64_t listed = 0;
  const size_t shown = std::min(figures.unbundledHrgs.size(), RunReport::kTopHrgs);
  for (size_t i = 0; i < shown; ++i) {
    const RunSummary::Unbundled& hrg = figures.unbundledHrgs[i];
    const std::string name = HrgName(labels, hrg.hrg);
    chart.Add({hrg.hrg, {}, name, hrg.count, false, hrg.days > 0 ? Plural(hrg.days, "day", "days") : ""});
    table.Add(hrg.hrg, {Rank(i), HtmlTable::Code(hrg.hrg), HtmlTable::Text(name), HtmlTable::Count(hrg.count),
                        HtmlTable::Count(hrg.days)});
    listed += hrg.count;
  }
  const std::string caption =
      "Unbundled HRGs by how often spells (APC) or attendances list them: " + Plural(total, "listing", "listings");
  page.Figure("unbundled", caption, chart.Svg(caption),
              table.Html(LeftOut(figures.unbundledHrgs.size() - shown, total - listed, "HRGs", "listings")));
}

}  // namespace

std::string RunReport::Page(const RunSummary::Figures& figures, const ProvenanceRecord& run, const CodeLabels& labels) {
  std::string from;
  if (run.inputs.size() == 1) {
    from = run.inputs.front().standardInput ? "standard input" : run.inputs.front().path;
  } else {
    from = Plural(run.inputs.size(), "input", "inputs");
  }
  ReportPage page("Grouping report", Plural(figures.records, "record", "records") + " from " + from + ", grouped " +
                                         Time(run.ended) + " on " + run.referenceFolder);
  const uint64_t spells = figures.validSpells + figures.invalidSpells;
  std::vector<ReportPage::Tile> tiles = {
      {"records", "Records", HtmlText::Number(figures.records),
       figures.badRecords == 0 ? "no bad records" : Plural(figures.badRecords, "bad record", "bad records")},
      {"spells", "Spells", HtmlText::Number(spells), HtmlText::Share(figures.validSpells, spells) + " valid"},
  };
  for (const auto& [hrgs, per] :
       {std::pair{&figures.hrgsPerSpell, "spell"}, std::pair{&figures.hrgsPerEpisode, "episode"}}) {
    const uint64_t total = Sum(*hrgs);
    if (total == 0) continue;
    uint64_t ungroupable = 0;
    for (const Count& hrg : *hrgs) {
      if (hrg.text == kUngroupable) ungroupable = hrg.count;
    }
    tiles.push_back({std::string("ungroupable-") + per, std::string("Ungroupable ") + per + "s",
                     HtmlText::Share(ungroupable, total),
                     HtmlText::Number(ungroupable) + " of " + HtmlText::Number(total) + " (UZ01Z)"});
  }
  std::vector<std::string_view> distinct;
  for (const auto* hrgs : {&figures.hrgsPerSpell, &figures.hrgsPerEpisode}) {
    for (const Count& hrg : *hrgs) distinct.push_back(hrg.text);
  }
  std::sort(distinct.begin(), distinct.end());
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  tiles.push_back({"hrgs", "Distinct HRGs", HtmlText::Number(distinct.size()), ""});
  tiles.push_back({"duration", "Grouping took", HtmlText::Seconds(figures.seconds), ""});
  page.Tiles(tiles);

  RunFacts(page, figures, run);
  page.Section("hrg-mix", "HRG mix");
  if (figures.hrgsPerSpell.empty() && figures.hrgsPerEpisode.empty()) page.Paragraph("No record got an HRG.");
  if (!figures.hrgsPerSpell.empty()) HrgMix(page, figures.hrgsPerSpell, figures.chaptersPerSpell, "spell", labels);
  if (!figures.hrgsPerEpisode.empty()) {
    HrgMix(page, figures.hrgsPerEpisode, figures.chaptersPerEpisode, "episode", labels);
  }
  Grouping(page, figures);
  Shape(page, figures, labels);
  return page.Finish("Written by quorvel group " + run.commandVersion + " at " + Time(run.ended) +
                     " from the run's summary: every figure here is one --summary-json writes.");
}

}  // namespace quorvel::host
