#include "rules/rule_evaluation.h"

#include <gtest/gtest.h>

#include <string>

#include "support/field_set_text.h"
#include "support/test_database.h"

namespace quorvel {
namespace {

using testing::FieldSetText;
using testing::ParseFieldSet;
using testing::TestDatabase;

// Approach codes A1, A2 and site codes S1, S2, S3 are the related codes.
class RuleEvaluationTest : public ::testing::Test {
 protected:
  RuleEvaluationTest() {
    data.Related({"A1", "A2"}, {"S1", "S2", "S3"})
        .List("L", {{"X", 5}, {"Y", 5}})
        .List("Sex", {{"1", 0}})
        .List("Empty", {{"", 0}})
        .List("Nested", {{"A", 1}, {"A2", 1}, {"S1", 2}, {"S2", 2}, {"S3", 3}})
        .List("Weights", {{"W", 1}, {"V", 2}})
        .List("After", {{"S2", 0}, {"Q", 0}})
        .List("Big", {{"M", INT32_MAX}, {"W", 1}});
    EXPECT_TRUE(context.Bind(data.db));
  }

  Rule MakeRule(RuleKind kind, const char* item, const char* list, int32_t first = 1, int32_t last = 99,
                int16_t threshold = 0) const {
    Rule rule{kind, item, *list ? data.db.FindList(list) : nullptr, first, last, threshold};
    return rule;
  }

  TestDatabase data;
  RuleContext context;
};

struct KindCase {
  const char* name;
  RuleKind kind;
  const char* item;
  const char* list;
  int32_t first;
  int32_t last;
  int16_t threshold;
  const char* fields;
  bool normal;  // expected without dgvpMode
  bool dgvp;    // expected with dgvpMode
};

constexpr RuleKind k0 = RuleKind::DataItemInList;
constexpr RuleKind k1 = RuleKind::NestedDataItemInList;
constexpr RuleKind k5 = RuleKind::SumListValues;
constexpr RuleKind k6 = RuleKind::SumDistinctValues;
constexpr RuleKind k7 = RuleKind::RelDataItemInList;
constexpr RuleKind k8 = RuleKind::AllDataItemInList;
constexpr RuleKind k9 = RuleKind::NextDataItemInList;

const KindCase kKindCases[] = {
    {"0 single in list", k0, "SEX", "Sex", 1, 99, 0, "SEX=1", true, true},
    {"0 single not in list", k0, "SEX", "Sex", 1, 99, 0, "SEX=2", false, false},
    {"0 single absent though list holds empty text", k0, "SEX", "Empty", 1, 99, 0, "", false, false},
    {"0 list field absent", k0, "Procedure", "L", 1, 99, 0, "Diagnosis=[X]", false, false},
    {"0 window 2..99 ignores the primary", k0, "Procedure", "L", 2, 99, 0, "Procedure=[X,Q]", false, false},
    {"0 window 2..99 sees the second", k0, "Procedure", "L", 2, 99, 0, "Procedure=[Q,X]", true, true},
    {"0 scan stops after last", k0, "Procedure", "L", 1, 1, 0, "Procedure=[Q,X]", false, false},
    {"0 DGVP first in list is passed over, Y counts", k0, "Procedure", "L", 1, 99, 0, "DGVP=X;Procedure=[X,Y]", true,
     true},
    {"0 DGVP alone", k0, "Procedure", "L", 1, 99, 0, "DGVP=X;Procedure=[X]", true, false},
    {"0 DGVP twice, the second counts", k0, "Procedure", "L", 1, 99, 0, "DGVP=X;Procedure=[X,X]", true, true},
    {"0 DGVP not the first match", k0, "Procedure", "L", 1, 99, 0, "DGVP=X;Procedure=[Y,X]", true, true},
    {"0 DGVP outside the window is not passed over", k0, "Procedure", "L", 2, 99, 0, "DGVP=X;Procedure=[X,Y]", true,
     true},
    {"0 ProcedureOld gets the DGVP treatment", k0, "ProcedureOld", "L", 1, 99, 0, "DGVP=X;ProcedureOld=[X]", true,
     false},
    {"0 Diagnosis has no DGVP treatment", k0, "Diagnosis", "L", 1, 99, 0, "DGVP=X;Diagnosis=[X]", true, true},
    {"0 untyped item", k0, "Unknown", "L", 1, 99, 0, "Unknown=[X]", false, false},
    {"0 rule without list", k0, "Procedure", "", 1, 99, 0, "Procedure=[X]", false, false},

    {"1 start then level 2", k1, "Procedure", "Nested", 1, 99, 2, "Procedure=[A,S1]", true, true},
    {"1 non-related code breaks and is no start", k1, "Procedure", "Nested", 1, 99, 2, "Procedure=[A,B,S1]", false,
     false},
    {"1 repeated level breaks", k1, "Procedure", "Nested", 1, 99, 3, "Procedure=[A,S1,S2]", false, false},
    {"1 levels 1 2 3", k1, "Procedure", "Nested", 1, 99, 3, "Procedure=[A,S1,S3]", true, true},
    {"1 DGVP passed over as a start", k1, "Procedure", "Nested", 1, 99, 2, "DGVP=A;Procedure=[A,S1]", true, false},
    {"1 only the first DGVP is passed over", k1, "Procedure", "Nested", 1, 99, 2, "DGVP=A;Procedure=[A,Q,A,S1]", true,
     true},
    {"1 break empties the levels", k1, "Procedure", "Nested", 1, 99, 3, "Procedure=[A,S1,B,A2,S3]", false, false},
    {"1 empty value inside a chain", k1, "Procedure", "Nested", 1, 99, 2, "Procedure=[A,,S1]", true, true},
    {"1 a new start restarts the chain", k1, "Procedure", "Nested", 1, 99, 2, "Procedure=[A,A2,S1]", true, true},
    {"1 level above threshold is ignored", k1, "Procedure", "Nested", 1, 99, 2, "Procedure=[A,S3,S1]", true, true},
    {"1 threshold 1 holds at the start", k1, "Procedure", "Nested", 1, 99, 1, "Procedure=[A]", true, true},
    {"1 chain outside the window", k1, "Procedure", "Nested", 3, 99, 2, "Procedure=[A,S1]", false, false},
    {"1 item absent", k1, "Procedure", "Nested", 1, 99, 1, "Diagnosis=[A]", false, false},

    {"2 has no meaning", RuleKind::DGVPInList, "Procedure", "L", 1, 99, 0, "Procedure=[X];DGVP=X", false, false},
    {"3 has no meaning", RuleKind::NestedDGVPInList, "Procedure", "L", 1, 99, 0, "Procedure=[X];DGVP=X", false, false},
    {"4 true without anything", RuleKind::True, "", "", 0, 0, 0, "", true, true},
    {"beyond the ten kinds", static_cast<RuleKind>(42), "Procedure", "L", 1, 99, 0, "Procedure=[X]", false, false},

    {"5 sum reaches threshold", k5, "Procedure", "Weights", 1, 99, 3, "Procedure=[W,W,W]", true, true},
    {"5 values not in list add 0", k5, "Procedure", "Weights", 1, 99, 3, "Procedure=[W,Q,W]", false, false},
    {"5 window", k5, "Procedure", "Weights", 2, 3, 2, "Procedure=[V,W,W,V]", true, true},
    {"5 window excludes", k5, "Procedure", "Weights", 2, 3, 3, "Procedure=[V,W,W,V]", false, false},
    {"5 negative threshold on empty list", k5, "Procedure", "Weights", 1, 99, -1, "Procedure=[]", true, true},
    {"5 item absent", k5, "Procedure", "Weights", 1, 99, -1, "", false, false},
    {"5 sum wraps as 32-bit", k5, "Procedure", "Big", 1, 99, 1, "Procedure=[M,W]", false, false},
    {"6 one code counted once", k6, "Procedure", "Weights", 1, 99, 3, "Procedure=[W,W,W]", false, false},
    {"6 distinct codes", k6, "Procedure", "Weights", 1, 99, 3, "Procedure=[W,V,W,V]", true, true},
    {"6 distinct sum below threshold", k6, "Procedure", "Weights", 1, 99, 4, "Procedure=[W,V,W,V]", false, false},

    {"7 related codes up to a listed one", k7, "Procedure", "After", 5, 5, 0,
     "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[P,,S1,S2]", true, true},
    {"7 non-related code ends it", k7, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[P,B,S1,S2]", false, false},
    {"7 listed but not related ends it", k7, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[P,Q]", false, false},
    {"7 scan starts after the trigger", k7, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Procedure;GateTriggerPos=1;Procedure=[P,B,S1,S2]", true, true},
    {"7 negative position scans all", k7, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Procedure;GateTriggerPos=-1;Procedure=[S2]", true, true},
    {"7 end of values", k7, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[P,S1]", false, false},
    {"7 trigger from another field", k7, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Diagnosis;GateTriggerPos=0;Procedure=[P,S2]", false, false},
    {"7 no trigger field", k7, "Procedure", "After", 1, 99, 0, "GateTriggerPos=0;Procedure=[P,S2]", false, false},
    {"7 single item", k7, "SEX", "Sex", 1, 99, 0, "GateTriggerField=SEX;GateTriggerPos=0;SEX=1", false, false},

    {"9 second value only", k9, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[P,B,S2]", false, false},
    {"9 next value listed", k9, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Procedure;GateTriggerPos=0;Procedure=[P,Q]", true, true},
    {"9 negative position tests the first", k9, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Procedure;GateTriggerPos=-3;Procedure=[S2]", true, true},
    {"9 trigger is the last value", k9, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Procedure;GateTriggerPos=1;Procedure=[P,S2]", false, false},
    {"9 position beyond the values", k9, "Procedure", "After", 1, 99, 0,
     "GateTriggerField=Procedure;GateTriggerPos=2147483647;Procedure=[P,S2]", false, false},

    {"8 current values", k8, "Procedure", "L", 1, 99, 0, "Procedure=[P,X]", true, true},
    {"8 blanked code found in ProcedureOld", k8, "Procedure", "L", 1, 99, 0, "Procedure=[P,];ProcedureOld=[P,X]", true,
     true},
    {"8 no ProcedureOld", k8, "Procedure", "L", 1, 99, 0, "Procedure=[P,]", false, false},
    {"8 item absent though ProcedureOld matches", k8, "Procedure", "L", 1, 99, 0, "ProcedureOld=[X]", false, false},
    {"8 second scan keeps the DGVP treatment", k8, "Procedure", "L", 1, 99, 0, "DGVP=X;Procedure=[P,];ProcedureOld=[X]",
     true, false},
    {"8 second scan uses the window", k8, "Procedure", "L", 2, 99, 0, "Procedure=[,];ProcedureOld=[X,Q]", false, false},
    {"8 single item as kind 0", k8, "SEX", "Sex", 1, 99, 0, "SEX=1", true, true},
};

TEST_F(RuleEvaluationTest, EveryKindInBothModes) {
  for (const KindCase& c : kKindCases) {
    const Rule rule = MakeRule(c.kind, c.item, c.list, c.first, c.last, c.threshold);
    FieldSet normal = ParseFieldSet(c.fields);
    EXPECT_EQ(c.normal, EvaluateRule(context, normal, rule, false)) << c.name << " (normal) " << c.fields;
    FieldSet dgvp = ParseFieldSet(c.fields);
    EXPECT_EQ(c.dgvp, EvaluateRule(context, dgvp, rule, true)) << c.name << " (dgvpMode) " << c.fields;
  }
}

TEST_F(RuleEvaluationTest, UnreadableTriggerPositionMakesKinds7And9False) {
  struct Case {
    const char* position;
    bool expected;
  };
  const Case cases[] = {{"0", true},   {" 0", true}, {"\t+0", true},         {"0abc", true},         {"-0", true},
                        {"", false},   {"x", false}, {"-", false},           {"+-0", false},         {" ", false},
                        {"0x1", true}, {"1", false}, {"99999999999", false}, {"-99999999999", false}};
  const Rule next = MakeRule(k9, "Procedure", "After");
  const Rule related = MakeRule(k7, "Procedure", "After");
  for (const Case& c : cases) {
    const std::string fields = std::string("GateTriggerField=Procedure;Procedure=[P,S2];GateTriggerPos=") + c.position;
    FieldSet forNext = ParseFieldSet(fields);
    EXPECT_EQ(c.expected, EvaluateRule(context, forNext, next, false)) << "kind 9, position '" << c.position << "'";
    FieldSet forRelated = ParseFieldSet(fields);
    EXPECT_EQ(c.expected, EvaluateRule(context, forRelated, related, false))
        << "kind 7, position '" << c.position << "'";
  }
}

// Reading creates the context fields, and only where a kind gets as far as reading them.
TEST_F(RuleEvaluationTest, FieldsCreatedByReading) {
  struct Case {
    const char* name;
    Rule rule;
    bool dgvpMode;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"kind 0 normal reads no DGVP", MakeRule(k0, "Procedure", "L"), false, "Procedure=[]", "Procedure=[]"},
      {"kind 0 dgvpMode on an empty list", MakeRule(k0, "Procedure", "L"), true, "Procedure=[]", "DGVP=;Procedure=[]"},
      {"kind 0 dgvpMode without the list field", MakeRule(k0, "Procedure", "L"), true, "", ""},
      {"kind 0 dgvpMode on Diagnosis", MakeRule(k0, "Diagnosis", "L"), true, "Diagnosis=[X]", "Diagnosis=[X]"},
      {"kind 1 dgvpMode on any item", MakeRule(k1, "Diagnosis", "Nested", 1, 99, 2), true, "Diagnosis=[X]",
       "DGVP=;Diagnosis=[X]"},
      {"kind 7 reads both", MakeRule(k7, "Procedure", "After"), false, "Procedure=[P]",
       "GateTriggerField=;Procedure=[P]"},
      {"kind 9 reads the position once the field matches", MakeRule(k9, "Procedure", "After"), false,
       "GateTriggerField=Procedure;Procedure=[P]", "GateTriggerField=Procedure;GateTriggerPos=;Procedure=[P]"},
      {"kind 9 without the list field", MakeRule(k9, "Procedure", "After"), false, "Diagnosis=[P]", "Diagnosis=[P]"},
  };
  for (const Case& c : cases) {
    FieldSet fieldSet = ParseFieldSet(c.before);
    EvaluateRule(context, fieldSet, c.rule, c.dgvpMode);
    EXPECT_EQ(c.after, FieldSetText(fieldSet)) << c.name;
  }
}

TEST_F(RuleEvaluationTest, RuleListStopsAtTheFirstFalseRule) {
  data.Rule("SexThenRel", k0, "SEX", "Sex").Rule("SexThenRel", k7, "Procedure", "After");
  data.Rule("RelThenSex", k7, "Procedure", "After").Rule("RelThenSex", k0, "SEX", "Sex");
  FieldSet first = ParseFieldSet("SEX=2;Procedure=[P,S2]");
  EXPECT_FALSE(EvaluateRuleList(context, first, &data.Rules("SexThenRel"), false));
  EXPECT_EQ("SEX=2;Procedure=[P,S2]", FieldSetText(first)) << "the kind 7 rule must not have been read";
  FieldSet second = ParseFieldSet("SEX=2;Procedure=[P,S2]");
  EXPECT_FALSE(EvaluateRuleList(context, second, &data.Rules("RelThenSex"), false));
  EXPECT_EQ("GateTriggerField=;SEX=2;Procedure=[P,S2]", FieldSetText(second));
}

TEST_F(RuleEvaluationTest, MissingListIsFalseAndEmptyListIsTrue) {
  data.EmptyRule("EMPTY").Rule("BOTH", RuleKind::True).Rule("BOTH", k0, "SEX", "Sex");
  FieldSet fieldSet = ParseFieldSet("SEX=1");
  EXPECT_FALSE(EvaluateRuleList(context, fieldSet, nullptr, false));
  EXPECT_TRUE(EvaluateRuleList(context, fieldSet, &data.Rules("EMPTY"), false));
  EXPECT_TRUE(EvaluateRuleList(context, fieldSet, &data.Rules("BOTH"), false));
  fieldSet.SetField("SEX", "2");
  EXPECT_FALSE(EvaluateRuleList(context, fieldSet, &data.Rules("BOTH"), false));
}

TEST_F(RuleEvaluationTest, FindOutcomeTakesTheFirstHoldingOutcomeOfTheFirstYieldingGroup) {
  data.EmptyRule("OPEN")
      .Rule("MALE", k0, "SEX", "Sex")
      .Rule("HAS_X", k0, "Procedure", "L")
      .Rule("NEVER", RuleKind::DGVPInList);
  // Entry "T": a group whose gate holds but no outcome does, then a group with two holding
  // outcomes, then a last group.
  data.Trigger("Core1", "OPCS", "T", "NEVER", "AA01A", "OPEN", "first")
      .Trigger("Core1", "OPCS", "T", "HAS_X", "AA02A", "MALE", "second")
      .Trigger("Core1", "OPCS", "T", "OPEN", "AA03A", "MALE", "third")
      .Trigger("Core1", "OPCS", "T", "OPEN", "AA04A", "OPEN", "fourth");
  const TriggerEntry& entry = data.Entry("Core1", "OPCS", "T");
  ASSERT_EQ(3u, entry.size());

  struct Case {
    const char* fields;
    const char* hrg;  // "" for not found
  };
  const Case cases[] = {
      {"SEX=1;Procedure=[X]", "AA02A"},  // first of two holding outcomes wins
      {"SEX=1;Procedure=[Q]", "AA03A"},  // later outcome of the same group
      {"SEX=2;Procedure=[X]", "AA04A"},  // gate false, next group
  };
  for (const Case& c : cases) {
    FieldSet fieldSet = ParseFieldSet(c.fields);
    const TriggerMatch match = FindOutcome(context, fieldSet, entry, false);
    ASSERT_TRUE(match.Found()) << c.fields;
    EXPECT_EQ(c.hrg, match.outcome->hrg) << c.fields;
    EXPECT_NE(entry.end(), std::find_if(entry.begin(), entry.end(),
                                        [&](const TriggerGroup& g) {
                                          return &g == match.group && &g.outcomes.front() <= match.outcome &&
                                                 match.outcome <= &g.outcomes.back();
                                        }))
        << "the group must be the one holding the outcome, " << c.fields;
  }
  // A rule added to a gate after the entry was made: the entry's look-ups see it.
  data.Rule("MALE", k0, "Procedure", "L");
  FieldSet later = ParseFieldSet("SEX=1;Procedure=[Q]");
  EXPECT_EQ("AA04A", FindOutcome(context, later, data.Entry("Core1", "OPCS", "T"), false).outcome->hrg);

  data.Trigger("Core1", "OPCS", "U", "NEVER", "AA05A", "OPEN");
  FieldSet fieldSet = ParseFieldSet("SEX=1");
  const TriggerMatch none = FindOutcome(context, fieldSet, data.Entry("Core1", "OPCS", "U"), false);
  EXPECT_FALSE(none.Found());
  EXPECT_EQ(nullptr, none.group);
  EXPECT_FALSE(FindOutcome(context, fieldSet, static_cast<const TriggerEntry*>(nullptr), false).Found());
}

TEST(RuleContextTest, BindNeedsBothLists) {
  struct Case {
    const char* name;
    bool approach;
    bool site;
  };
  const Case cases[] = {{"both", true, true}, {"no Approach", false, true}, {"no Site", true, false}};
  for (const Case& c : cases) {
    TestDatabase data;
    if (c.approach) data.List("Approach", {{"A1", 0}});
    if (c.site) data.List("Site", {{"S1", 0}});
    RuleContext context;
    const bool bound = c.approach && c.site;
    EXPECT_EQ(bound, context.Bind(data.db)) << c.name;
    EXPECT_EQ(bound, context.IsRelated("A1")) << c.name;
    EXPECT_EQ(bound, context.IsRelated("S1")) << c.name;
    EXPECT_FALSE(context.IsRelated("B")) << c.name;
  }
}

}  // namespace
}  // namespace quorvel
