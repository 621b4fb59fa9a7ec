// The explanation tree of a small CS_Explain reply: the why-not answers first, episodes numbered as
// the form's cards are, the separators of a spell's lists shown as separators, blanks named, HRGs
// named from the labels, the rows passed over closed for the page, and the JSON lines saying what
// the text says.
#include "host/render/explanation_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "host/intake/code_labels.h"
#include "host/render/readable_text.h"

namespace quorvel::host {
namespace {

// Two episodes; the spell's procedure list holds the separator between them and a blanked code.
constexpr const char kReply[] = R"({"Success":true,"Id":"S1","HRG":"HN12C","GroupingMethodFlag":"P",
 "Episodes":[{"Id":"1","Success":true,"HRG":"HN12C"},{"Id":"7","Success":false,"HRG":"UZ01Z"}],
 "Trace":{"Mode":"APC",
  "Episodes":[
   {"Id":"1","Events":[
    {"Step":"Procedure HRG","Event":"LookUp","Table":"Core1 OPCS","Key":"W371","Found":true,"Holds":true,
     "HRG":"HN12C","Label":"","Line":413,"Groups":[
      {"Line":410,"Gate":"APC_Child","GateHolds":false,"Holds":false,"Outcomes":[],
       "Rules":[{"Rule":"APC_Child","Line":5,"Kind":"DataItemInList","Field":"Age","List":"APC_Child","First":1,
                 "Last":1,"Holds":false,"Value":"71","At":0}]},
      {"Line":412,"Gate":"TRUE","GateHolds":true,"Holds":true,"HRG":"HN12C","Outcomes":[
       {"Line":412,"HRG":"HN12A","Rule":"APC_CCMajor","Holds":false,"Rules":[]},
       {"Line":413,"HRG":"HN12C","Rule":"TRUE","Holds":true,"Rules":[]}]}]},
    {"Step":"Procedure HRG","Event":"Set","Set":"ProcHRG","Value":"HN12C"}]},
   {"Id":"7","Events":[{"Step":"Validation","Event":"Set","Set":"EpiDur","Value":"0","Was":""}]}],
  "Spell":{"Events":[
   {"Step":"Spell procedures","Event":"Set","Set":"Procedure","Value":["W371","","|","Z943"]},
   {"Step":"Procedure HRG","Event":"Choice","Choose":"dominant procedure","By":"the highest rank","List":"ProcHier",
    "Candidates":[{"At":0,"Code":"W371","Rank":7},{"At":2,"Code":"|"},{"At":3,"Code":"Z943"}],"Chosen":0}]},
  "WhyNot":[{"HRG":"HN12A","Entries":[{"Part":"episode","Episode":0,"Step":"Procedure HRG","Table":"Core1 OPCS",
   "Key":"W371","LookedUp":true,"Outcomes":[{"GroupLine":412,"Line":412,"Answer":"Held"}]}]},
   {"HRG":"XX99Z","Entries":[]}]}})";

constexpr const char kTree[] =
    "APC spell S1 HN12C (P), valid \xE2\x80\x94 Hip replacement\n"
    "  why not HN12A? \xE2\x80\x94 Hip replacement with complications\n"
    "    episode 1 (Id 1), Procedure HRG, Core1 OPCS W371:\n"
    "      line 412: held: the look-up gave it; a later choice took another HRG\n"
    "  why not XX99Z?\n"
    "    no table this mode consulted for this record has an outcome XX99Z\n"
    "  episode 1 (Id 1): HN12C, valid \xE2\x80\x94 Hip replacement\n"
    "    Procedure HRG\n"
    "      Core1 OPCS W371: HN12C (TriggerAndRulesToHrg.csv line 413)\n"
    "        group at line 410, gate APC_Child fails\n"
    "          APC_Child (RuleDefs.csv line 5) DataItemInList Age 1-1 in APC_Child: fails, value 71 at 0\n"
    "        group at line 412, gate TRUE holds\n"
    "          HN12A (line 412), rule APC_CCMajor: fails\n"
    "          HN12C (line 413), rule TRUE: holds\n"
    "      ProcHRG = HN12C\n"
    "  episode 2 (Id 7): UZ01Z, invalid \xE2\x80\x94 Invalid Primary Diagnosis\n"
    "    Validation\n"
    "      EpiDur = 0 (was blank)\n"
    "  spell\n"
    "    Spell procedures\n"
    "      Procedure = [W371, (blank)] | [Z943]\n"
    "    Procedure HRG\n"
    "      dominant procedure: W371 at 0 (rank 7), over Z943 at 3 (not in ProcHier)\n"
    "        by the highest rank (ranks of ProcHier)\n";

class ExplanationTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    labels_.Add("HN12C", "Hip replacement");
    labels_.Add("HN12A", "Hip replacement with complications");
    labels_.Add("UZ01Z", "Invalid Primary Diagnosis");
    labels_.Add("W371", "Total prosthetic replacement of hip joint");
    reply_.Parse(kReply);
    ASSERT_FALSE(reply_.HasParseError());
    ExplanationTree(&labels_).Render(reply_, "", lines_);
  }

  CodeLabels labels_;
  json::Document reply_;
  ReadableText lines_;
};

TEST_F(ExplanationTreeTest, TextSaysTheVerdictTheWhyNotAnswersThenEachPart) {
  std::string text;
  lines_.AppendText(text, false);
  EXPECT_EQ(kTree, text);
  std::string where;
  ReadableText placed;
  ExplanationTree(&labels_).Render(reply_, "spells.jsonl line 3", placed);
  placed.AppendText(where, false);
  EXPECT_TRUE(where.starts_with("spells.jsonl line 3: APC spell S1 HN12C (P), valid")) << where;
}

// The page's lines are the terminal's: the same spans in the same order, each saying what it is.
TEST_F(ExplanationTreeTest, JsonLinesHoldTheTextWithLinksNamesAndWhatIsOpen) {
  json::Document lines;
  std::string json;
  lines_.AppendJson(json);
  lines.Parse(json.c_str());
  ASSERT_TRUE(lines.IsArray()) << json;
  std::string joined;
  for (const auto& line : lines.GetArray()) {
    joined.append(static_cast<size_t>(line["Depth"].GetInt()) * 2, ' ');
    for (const auto& span : line["Spans"].GetArray()) joined += span["Text"].GetString();
    joined += "\n";
  }
  EXPECT_EQ(kTree, joined);

  // "Core1 OPCS W371: HN12C (TriggerAndRulesToHrg.csv line 413)"
  const auto& lookUp = lines[8]["Spans"];
  std::vector<std::string> linked;
  for (const auto& span : lookUp.GetArray()) {
    if (span.HasMember("Item")) {
      linked.push_back(std::string(span["Kind"].GetString()) + " " + span["Item"].GetString() + " " +
                       (span.HasMember("Name") ? span["Name"].GetString() : ""));
    }
  }
  EXPECT_EQ(
      (std::vector<std::string>{"code W371 Total prosthetic replacement of hip joint", "hrg HN12C Hip replacement"}),
      linked);
  // The group passed over on the way to the one that held starts closed; the one that held open.
  EXPECT_FALSE(lines[9]["Open"].GetBool());
  EXPECT_TRUE(lines[11]["Open"].GetBool());
  // The rule of a gate, a list, a separator that is no item.
  EXPECT_STREQ("rule", lines[10]["Spans"][0]["Kind"].GetString());
  std::string procedure;
  for (const auto& span : lines[20]["Spans"].GetArray()) {
    if (span.HasMember("Item")) procedure += std::string(span["Item"].GetString()) + ";";
  }
  EXPECT_EQ("W371;Z943;", procedure);
}

TEST_F(ExplanationTreeTest, ColourMarksVerdictsAndNothingWithoutIt) {
  std::string coloured;
  lines_.AppendText(coloured, true);
  EXPECT_NE(std::string::npos, coloured.find("gate TRUE \x1b[32mholds\x1b[0m"));
  EXPECT_NE(std::string::npos, coloured.find("\x1b[31minvalid\x1b[0m"));
}

TEST(ExplanationTreeUnreadTest, ARequestThePluginCouldNotReadIsSaidToBeSo) {
  json::Document reply;
  reply.Parse(R"x({"Trace":{"Request":"not JSON: Invalid value. (at character 1)"}})x");
  ReadableText lines;
  ExplanationTree().Render(reply, "in.jsonl line 4", lines);
  std::string text;
  lines.AppendText(text, false);
  EXPECT_EQ("in.jsonl line 4: not explained: not JSON: Invalid value. (at character 1)\n", text);
}

}  // namespace
}  // namespace quorvel::host
