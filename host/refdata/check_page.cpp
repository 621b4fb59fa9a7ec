#include "host/refdata/check_page.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <vector>

#include "host/base/sha256.h"
#include "host/report/bar_chart.h"
#include "host/report/html_table.h"
#include "host/report/html_text.h"
#include "host/report/report_page.h"
#include "refdata/reference_files.h"

namespace quorvel::host {
namespace {

std::string Time(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc);
  return text;
}

// "Lists.csv.enc line 257" and what is wrong, from "FOLDER/Lists.csv.enc line 257: what".
std::pair<std::string, std::string> Split(const std::string& problem, const std::string& folder) {
  std::string text = problem.rfind(folder, 0) == 0 ? problem.substr(folder.size()) : problem;
  const size_t colon = text.find(": ");
  if (colon == std::string::npos) return {{}, text};
  return {text.substr(0, colon), text.substr(colon + 2)};
}

}  // namespace

std::array<std::string, 6> CheckPage::FileDigests(const std::string& folder) {
  std::array<std::string, 6> digests;
  std::vector<char> buffer(1 << 16);
  for (size_t i = 0; i < digests.size(); ++i) {
    const std::string path = folder + ReferenceFiles::kNames[i];
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) continue;
    try {
      Sha256 sha;
      size_t n = 0;
      while ((n = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) sha.Add(buffer.data(), n);
      if (!std::ferror(file.get())) digests[i] = sha.HexDigest();
    } catch (const std::exception&) {
      // A digest that cannot be made is shown as none.
    }
  }
  return digests;
}

std::string CheckPage::Page(const RefdataCheck::Result& check, const Load& load,
                            const std::array<std::string, 6>& digests, std::chrono::system_clock::time_point checked) {
  std::vector<std::string> problems = check.Errors();
  if (!load.error.empty()) problems.push_back(load.error);
  if (problems.empty() && load.attempted && !load.loaded) {
    problems.push_back(check.folder + ": does not load: a reference file cannot be opened");
  }
  const bool passed = problems.empty();

  ReportPage page("Reference folder check", check.folder + ", checked " + Time(checked));
  int64_t rows = 0;
  size_t opened = 0;
  for (const FileCheck& file : check.files) {
    rows += file.rows;
    if (file.opened) ++opened;
  }
  page.Tiles({
      {"result", "Result", passed ? "Passed" : "Failed",
       passed ? "every table ends where its data ends" : "commands that prepare the plug-in refuse it"},
      {"problems", "Problems", HtmlText::Number(problems.size()), ""},
      {"files", "Files read", std::to_string(opened) + " of " + std::to_string(check.files.size()), ""},
      {"rows", "Rows", HtmlText::Number(static_cast<uint64_t>(rows)), "that the loader takes"},
  });
  if (passed) {
    page.Notice("Passed: the folder reads whole and loads.", false);
  } else {
    page.Notice("Failed: " + std::to_string(problems.size()) + (problems.size() == 1 ? " problem" : " problems") +
                    ". quorvel group, compare, schema and serve refuse this folder (unless told "
                    "--skip-refdata-check).",
                true);
  }
  page.FactList({{"Folder", check.folder},
                 {"Digest", check.digest.empty() ? "none: a file cannot be read" : "sha256:" + check.digest}},
                true);

  if (!passed) {
    page.Section("failures", "Failures");
    HtmlTable failures("failures", {"Where", "What is wrong"});
    for (const std::string& problem : problems) {
      const auto [where, what] = Split(problem, check.folder);
      failures.Add(where, {HtmlTable::Code(where), HtmlTable::Text(what)});
    }
    page.Html(failures.Html());
  }

  page.Section("files", "Files");
  BarChart chart(static_cast<uint64_t>(rows));
  HtmlTable table("files", {"File", "Bytes", "Rows", "Tables", "Where the table ends", "SHA-256", "Check"});
  for (size_t i = 0; i < check.files.size(); ++i) {
    const FileCheck& file = check.files[i];
    const std::string status = file.error.empty()
                                   ? (check.keyProblem.empty() ? "passed" : "no row reads under the key")
                                   : (file.errorLine > 0 ? "fails at line " + std::to_string(file.errorLine) : "fails");
    chart.Add({file.file, {}, {}, static_cast<uint64_t>(file.rows), !file.error.empty(), {}, 0});
    table.Add(
        file.file,
        {HtmlTable::Code(file.file), HtmlTable::Count(file.bytes), HtmlTable::Count(static_cast<uint64_t>(file.rows)),
         HtmlTable::Text(load.attempted ? load.tables[i] : ""), HtmlTable::Text(RefdataCheck::DescribeEnd(file)),
         HtmlTable::Digest(digests[i].empty() ? "cannot be read" : digests[i]), HtmlTable::Text(status)});
  }
  const std::string caption = "Rows of each file that the loader takes (hatched: the file fails its check)";
  page.Figure("rows", caption, chart.Svg(caption), table.Html());
  page.Paragraph(
      "The loader ends a table at the first row with another number of fields, and reads a file cut short as far "
      "as it goes; the check reads each file as the loader does and says where and why each table ends.");
  return page.Finish("Written by quorvel refdata check at " + Time(checked) + ".");
}

}  // namespace quorvel::host
