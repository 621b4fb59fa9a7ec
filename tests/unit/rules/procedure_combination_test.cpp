#include "rules/procedure_combination.h"

#include <gtest/gtest.h>

#include "support/field_set_text.h"
#include "support/test_database.h"

namespace quorvel {
namespace {

using testing::FieldSetText;
using testing::ParseFieldSet;
using testing::TestDatabase;

// Approach code A and site codes S, S1 are the related codes.
class ProcedureCombinationTest : public ::testing::Test {
 protected:
  ProcedureCombinationTest() {
    data.Related({"A"}, {"S", "S1"})
        .List("S", {{"S", 0}})
        .List("K", {{"K", 0}})
        .EmptyRule("OPEN")
        .Rule("NEXT_S", RuleKind::NextDataItemInList, "Procedure", "S")
        .Rule("REL_S", RuleKind::RelDataItemInList, "Procedure", "S")
        .Rule("HAS_K", RuleKind::DataItemInList, "Procedure", "K")
        .Combination("P", "NEXT_S", "C")
        .Combination("D", "OPEN", "D1")
        .Combination("D", "OPEN", "D2")
        .Combination("E", "OPEN", "P")
        .Combination("K", "HAS_K", "K1")
        .Combination("R", "REL_S", "R1");
  }

  bool Bind() { return deletion.Bind(data.db) && rules.Bind(data.db) && combination.Bind(deletion, rules, data.db); }

  TestDatabase data;
  CodeDeletionContext deletion;
  RuleContext rules;
  CombinationContext combination;
};

TEST_F(ProcedureCombinationTest, ReplacesAndBlanks) {
  ASSERT_TRUE(Bind());
  struct Case {
    const char* name;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"qualifier consumed", "Procedure=[P,S]", "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[C,]"},
      {"rules do not hold", "Procedure=[P,Q]", "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[P,Q]"},
      {"first of two holding outcomes", "Procedure=[D]", "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[D1]"},
      {"replacement not examined again", "Procedure=[E,S]",
       "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[P,S]"},
      {"replacement stands where the rules marked the trigger", "Procedure=[K,Q]",
       "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[K1,Q]"},
      {"related code passed over, listed one consumed", "Procedure=[R,S1,S]",
       "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[R1,S1,]"},
      {"position of the last code with an entry", "Procedure=[Q,P,S,D,Q]",
       "GateTriggerField=Procedure;GateTriggerPos=3;Procedure=[Q,C,,D1,Q]"},
      {"no Procedure", "Diagnosis=[X]", "GateTriggerField=Procedure;Diagnosis=[X];Procedure=[]"},
      {"trigger field of another step is overwritten", "GateTriggerField=Diagnosis;GateTriggerPos=5;Procedure=[Q]",
       "GateTriggerField=Procedure;GateTriggerPos=5;Procedure=[Q]"},
  };
  for (const Case& c : cases) {
    FieldSet fieldSet = ParseFieldSet(c.before);
    EXPECT_TRUE(CombineProcedures(combination, fieldSet)) << c.name;
    EXPECT_EQ(c.after, FieldSetText(fieldSet)) << c.name;
  }
}

TEST_F(ProcedureCombinationTest, BlankedCodeIsLookedUpAsEmptyText) {
  data.Combination("", "OPEN", "Z");
  ASSERT_TRUE(Bind());
  FieldSet fieldSet = ParseFieldSet("Procedure=[P,S,Q]");
  EXPECT_TRUE(CombineProcedures(combination, fieldSet));
  EXPECT_EQ("GateTriggerField=Procedure;GateTriggerPos=1;Procedure=[C,Z,Q]", FieldSetText(fieldSet));
}

TEST_F(ProcedureCombinationTest, NotReadyChangesNothing) {
  FieldSet fieldSet = ParseFieldSet("Procedure=[P,S]");
  EXPECT_FALSE(CombineProcedures(combination, fieldSet));
  EXPECT_EQ("Procedure=[P,S]", FieldSetText(fieldSet));
}

TEST(CombinationContextTest, ReadyOnlyWithEveryPart) {
  struct Case {
    const char* name;
    bool approach;
    bool site;
    bool bindRules;
    bool bindDeletion;
  };
  const Case cases[] = {
      {"everything", true, true, true, true},
      {"no Site", true, false, true, true},
      {"no Approach", false, true, true, true},
      {"rule context unbound", true, true, false, true},
      {"code-deletion context disabled", true, true, true, false},
  };
  for (const Case& c : cases) {
    TestDatabase data;
    if (c.approach) data.List("Approach", {{"A", 0}});
    if (c.site) data.List("Site", {{"S", 0}});
    RuleContext rules;
    CodeDeletionContext deletion;
    if (c.bindRules) rules.Bind(data.db);
    if (c.bindDeletion) deletion.Bind(data.db);
    CombinationContext combination;
    const bool expected = c.approach && c.site && c.bindRules && c.bindDeletion;
    EXPECT_EQ(expected, combination.Bind(deletion, rules, data.db)) << c.name;
    EXPECT_EQ(expected, combination.IsBound()) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
