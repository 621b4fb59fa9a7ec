// The report page's text and charts: whatever bytes a label or a spell Id holds, the page stays
// valid UTF-8 HTML that runs nothing and loads nothing, and its numbers are written one way.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/utf8_text.h"
#include "host/report/bar_chart.h"
#include "host/report/column_chart.h"
#include "host/report/html_table.h"
#include "host/report/html_text.h"
#include "host/report/matrix_chart.h"
#include "host/report/report_page.h"

namespace quorvel::host {
namespace {

TEST(HtmlTextTest, EscapesRepairsCutsAndWritesNumbers) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case kEscapes[] = {
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a \"b\" & c", "a &quot;b&quot; &amp; c"},
      {"caf\xC3\xA9 \xE2\x80\x93", "caf\xC3\xA9 \xE2\x80\x93"},
      {"Latin-1 \xE9t\xE9", "Latin-1 \xEF\xBF\xBDt\xEF\xBF\xBD"},
      {std::string("a\0b\x1B", 4),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"tab\tand\nline", "tab\tand\nline"},
  };
  for (const Case& c : kEscapes) EXPECT_EQ(c.escaped, HtmlText::Escaped(c.text)) << c.text;

  EXPECT_EQ("Very major hip\xE2\x80\xA6", HtmlText::Cut("Very major hip procedures", 15));
  EXPECT_EQ("caf\xE2\x80\xA6", HtmlText::Cut("caf\xC3\xA9s and bars", 4));  // not inside the two-byte é
  EXPECT_EQ("short", HtmlText::Cut("short", 5));

  struct Share {
    uint64_t part, whole;
    const char* shown;
  };
  const Share kShares[] = {{1, 3, "33.3%"},     {0, 5, "0.0%"},          {5, 5, "100.0%"},
                           {1, 10000, "<0.1%"}, {9999, 10000, ">99.9%"}, {0, 0, "\xE2\x80\x93"}};
  for (const Share& s : kShares) EXPECT_EQ(s.shown, HtmlText::Share(s.part, s.whole)) << s.part << "/" << s.whole;
  EXPECT_EQ("0", HtmlText::Number(0));
  EXPECT_EQ("999", HtmlText::Number(999));
  EXPECT_EQ("1,000", HtmlText::Number(1000));
  EXPECT_EQ("12,345,678", HtmlText::Number(12345678));
}

TEST(ReportPageTest, HoldsNothingThatLoadsOrRunsWhateverItsTextsHold) {
  const std::string hostile = "<img src=x onerror=alert(1)>\xFF";
  ReportPage page("Report " + hostile, hostile);
  page.Tiles({{"records", "Records", "12", hostile}});
  page.Section("one", hostile);
  BarChart bars(0);  // counts alone, and every one of them 0: nothing to divide by
  bars.Add({hostile, {}, hostile, 0, true, hostile});
  ColumnChart columns(0);
  columns.Add("0", "0", 0);
  MatrixChart matrix({hostile}, {"HN12C"});
  matrix.Set(0, 0, 7);
  matrix.Set(3, 3, 9);  // beyond the matrix: passed over
  HtmlTable table("t", {"Code", "Count"});
  table.Add(hostile, {HtmlTable::Code(hostile), HtmlTable::Count(1234)});
  page.Figure("bars", hostile, bars.Svg(hostile), table.Html(hostile));
  page.Figure("columns", "c", columns.Svg("c", hostile));
  page.Figure("matrix", "m", matrix.Svg("m", "old", "new"));
  const std::string html = page.Finish(hostile);

  EXPECT_TRUE(Utf8Text::IsValid(html));
  EXPECT_EQ(std::string::npos, html.find("<img")) << "a text became markup";
  EXPECT_EQ(std::string::npos, html.find("<script"));
  EXPECT_NE(std::string::npos, html.find("&lt;img src=x onerror=alert(1)&gt;\xEF\xBF\xBD"));
  EXPECT_NE(std::string::npos, html.find("content=\"default-src 'none';"));
  // Nothing outside the page: no source or link attribute (outside the attributes' quoted values,
  // where an escaped text may say anything), no url() but the page's own hatching.
  const std::string unquoted = std::regex_replace(html, std::regex(R"("[^"]*")"), "\"\"");
  EXPECT_FALSE(std::regex_search(unquoted, std::regex(R"(<[^>]*\s(src|href)=)")));
  EXPECT_EQ(html.find("url("), html.find("url(#q-hatch)"));
  EXPECT_EQ(std::string::npos, html.find("nan"));
  EXPECT_EQ(std::string::npos, html.find("inf\""));
  EXPECT_NE(std::string::npos, html.find("data-value=\"1234\">1,234</td>"));
  EXPECT_NE(std::string::npos, html.find("data-value=\"7\""));
  EXPECT_EQ(std::string::npos, html.find("data-value=\"9\""));
}

}  // namespace
}  // namespace quorvel::host
