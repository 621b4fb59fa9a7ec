#include "rules/code_delete_logic.h"

#include <gtest/gtest.h>

#include <string>

#include "support/field_set_text.h"
#include "support/test_database.h"

namespace quorvel {
namespace {

using testing::ParseFieldSet;
using testing::TestDatabase;

// "0110": one digit per code, in list order.
std::string MarksText(const MarkSet& marks) {
  std::string text;
  for (std::size_t i = 0; i < marks.size(); ++i) text += marks[i] ? '1' : '0';
  return text;
}

FieldSet::List Procedures(const char* codes) {
  return *ParseFieldSet(std::string("Procedure=[") + codes + "]").FindListField("Procedure");
}

std::string Joined(const FieldSet::List& codes) {
  std::string text;
  for (std::size_t i = 0; i < codes.size(); ++i) text.append(i ? "," : "").append(codes[i]);
  return text;
}

// Approach code A and site codes S, S1, S2 are the related codes.
class CodeDeleteLogicTest : public ::testing::Test {
 protected:
  CodeDeleteLogicTest() {
    data.Related({"A"}, {"S", "S1", "S2"})
        .List("X", {{"X", 0}})
        .List("S2", {{"S2", 0}})
        .List("Nest", {{"P", 1}, {"S1", 2}, {"S2", 3}})
        .EmptyRule("OPEN")
        .Rule("DIAG", RuleKind::DataItemInList, "Diagnosis", "X")
        .Rule("PROC_X", RuleKind::DataItemInList, "Procedure", "X")
        .Rule("NEXT_X", RuleKind::NextDataItemInList, "Procedure", "X");
    EXPECT_TRUE(context.Bind(data.db));
  }

  Rule MakeRule(RuleKind kind, const char* list, int32_t first = 1, int32_t last = 99, int16_t threshold = 0,
                const char* item = "Procedure") const {
    Rule rule{kind, item, data.db.FindList(list), first, last, threshold};
    return rule;
  }

  TestDatabase data;
  CodeDeletionContext context;
};

TEST_F(CodeDeleteLogicTest, MarkCodesPerKind) {
  struct Case {
    const char* name;
    Rule rule;
    std::size_t trigger;
    const char* codes;
    const char* narrow;  // marks with wide clear
    const char* wide;    // marks with wide set
  };
  const Case cases[] = {
      {"0 listed code, then its related codes when wide", MakeRule(RuleKind::DataItemInList, "X"), 0, "P,X,S1,Q",
       "0100", "0110"},
      {"0 every listed code of the window when narrow", MakeRule(RuleKind::DataItemInList, "X"), 0, "X,Q,X", "101",
       "100"},
      {"0 related run goes past last", MakeRule(RuleKind::DataItemInList, "X", 1, 2), 0, "P,X,S1,S2,Q", "01000",
       "01110"},
      {"0 empty code ends the related run", MakeRule(RuleKind::DataItemInList, "X"), 0, "X,,S1", "100", "100"},
      {"0 codes before first", MakeRule(RuleKind::DataItemInList, "X", 2), 0, "X,X", "01", "01"},
      {"0 window beyond the list", MakeRule(RuleKind::DataItemInList, "X", 5, 9), 0, "X,X", "00", "00"},
      {"1 start and level-2 codes", MakeRule(RuleKind::NestedDataItemInList, "Nest", 1, 99, 2), 0, "P,S1,S2", "110",
       "111"},
      {"1 related code outside the list", MakeRule(RuleKind::NestedDataItemInList, "Nest", 1, 99, 2), 0, "P,A", "10",
       "11"},
      {"1 only the last chain survives", MakeRule(RuleKind::NestedDataItemInList, "Nest", 1, 99, 2), 0, "P,S1,Q,P,S2",
       "00010", "00011"},
      {"1 threshold 1 ends at the start", MakeRule(RuleKind::NestedDataItemInList, "Nest", 1, 99, 1), 0, "P,S1", "10",
       "10"},
      {"1 walk stops at last", MakeRule(RuleKind::NestedDataItemInList, "Nest", 1, 1, 2), 0, "P,S1", "10", "10"},
      {"7 first related code the rule concerns", MakeRule(RuleKind::RelDataItemInList, "S2"), 0, "P,S1,S2,S1", "0010",
       "0100"},
      {"7 non-related code ends it", MakeRule(RuleKind::RelDataItemInList, "S2"), 0, "P,Q,S2", "000", "000"},
      {"7 empty code ends it", MakeRule(RuleKind::RelDataItemInList, "S2"), 0, "P,,S2", "000", "000"},
      {"7 after a middle trigger", MakeRule(RuleKind::RelDataItemInList, "S2"), 2, "S2,Q,P,S2", "0001", "0001"},
      {"9 next code", MakeRule(RuleKind::NextDataItemInList, "X"), 0, "P,X,X", "010", "010"},
      {"9 next code outside the list", MakeRule(RuleKind::NextDataItemInList, "X"), 0, "P,Q", "00", "01"},
      {"9 trigger is the last code", MakeRule(RuleKind::NextDataItemInList, "X"), 1, "P,X", "00", "00"},
      {"9 trigger beyond the list", MakeRule(RuleKind::NextDataItemInList, "X"), 7, "P,X", "00", "00"},
      {"8 marks nothing", MakeRule(RuleKind::AllDataItemInList, "X"), 0, "P,X", "00", "00"},
      {"4 marks nothing", MakeRule(RuleKind::True, "X"), 0, "P,X", "00", "00"},
      {"5 marks nothing", MakeRule(RuleKind::SumListValues, "X"), 0, "P,X", "00", "00"},
      {"2 marks nothing", MakeRule(RuleKind::DGVPInList, "X"), 0, "P,X", "00", "00"},
      {"rule on Diagnosis", MakeRule(RuleKind::DataItemInList, "X", 1, 99, 0, "Diagnosis"), 0, "P,X", "00", "00"},
      {"rule on ProcedureOld", MakeRule(RuleKind::DataItemInList, "X", 1, 99, 0, "ProcedureOld"), 0, "P,X", "00", "00"},
  };
  for (const Case& c : cases) {
    const RuleList rules{c.rule};
    const FieldSet::List codes = Procedures(c.codes);
    for (bool wide : {false, true}) {
      MarkSet marks(codes.size());
      MarkCodes(context, c.trigger, &rules, codes, marks, wide);
      EXPECT_EQ(wide ? c.wide : c.narrow, MarksText(marks)) << c.name << ", wide " << wide << ", codes " << c.codes;
    }
  }
}

TEST_F(CodeDeleteLogicTest, MarkCodesGrowsAShortMarkSetAndIgnoresMissingRules) {
  const FieldSet::List codes = Procedures("P,X,S1");
  MarkSet marks;
  MarkCodes(context, 0, &data.Rules("PROC_X"), codes, marks, true);
  EXPECT_EQ("011", MarksText(marks));
  MarkSet untouched(3);
  MarkCodes(context, 0, nullptr, codes, untouched, true);
  EXPECT_EQ("000", MarksText(untouched));
}

TEST_F(CodeDeleteLogicTest, DeleteTriggerCodes) {
  struct Case {
    const char* name;
    const char* gate;
    const char* outcome;
    std::size_t trigger;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"trigger and its site and approach codes", "OPEN", "DIAG", 0, "P,S,A,Q", ",,,Q"},
      {"empty code passed over", "OPEN", "DIAG", 0, "P,,S,Q", ",,,Q"},
      {"trigger in the middle", "OPEN", "OPEN", 1, "Q,P,S,R", "Q,,,R"},
      {"gate rule marks its code and the related code after it", "PROC_X", "OPEN", 0, "P,X,S1,Q", ",,,Q"},
      {"rule on Diagnosis is ignored", "DIAG", "OPEN", 0, "P,Q,X", ",Q,X"},
      {"kind 9 with the trigger last", "OPEN", "NEXT_X", 1, "Q,P", "Q,"},
      {"kind 9 marks wide", "OPEN", "NEXT_X", 0, "P,Q,R", ",,R"},
      {"trigger beyond the list", "OPEN", "OPEN", 9, "P,S", "P,S"},
      {"empty list", "OPEN", "PROC_X", 0, "", ""},
  };
  for (const Case& c : cases) {
    const Outcome outcome{"AA01A", "", &data.Rules(c.outcome)};
    const TriggerGroup group{&data.Rules(c.gate), {&outcome, 1}};
    const TriggerMatch match{&group, &group.outcomes.front()};
    FieldSet::List codes = Procedures(c.before);
    const std::size_t length = codes.size();
    DeleteTriggerCodes(context, c.trigger, match, codes);
    EXPECT_EQ(c.after, Joined(codes)) << c.name;
    EXPECT_EQ(length, codes.size()) << c.name << ": blanking must keep every index";
  }
}

TEST_F(CodeDeleteLogicTest, DeleteTriggerCodesDoesNothingWithoutAMatchOrAContext) {
  FieldSet::List codes = Procedures("P,S,Q");
  DeleteTriggerCodes(context, 0, TriggerMatch{}, codes);
  EXPECT_EQ("P,S,Q", Joined(codes));

  const Outcome outcome{"AA01A", "", &data.Rules("OPEN")};
  const TriggerGroup group{&data.Rules("OPEN"), {&outcome, 1}};
  CodeDeletionContext disabled;
  DeleteTriggerCodes(disabled, 0, TriggerMatch{&group, &group.outcomes.front()}, codes);
  EXPECT_EQ("P,S,Q", Joined(codes));
}

TEST(CodeDeletionContextTest, BindNeedsBothLists) {
  struct Case {
    const char* name;
    bool approach;
    bool site;
  };
  const Case cases[] = {{"both", true, true}, {"no Approach", false, true}, {"no Site", true, false}};
  for (const Case& c : cases) {
    TestDatabase data;
    if (c.approach) data.List("Approach", {{"A", 0}});
    if (c.site) data.List("Site", {{"S", 0}});
    CodeDeletionContext context;
    EXPECT_EQ(c.approach && c.site, context.Bind(data.db)) << c.name;
    EXPECT_EQ(c.approach && c.site, context.IsBound()) << c.name;
    EXPECT_EQ(c.approach && c.site, context.IsRelated("S")) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
