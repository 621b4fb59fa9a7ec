#include "validation/episode_validator.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support/field_set_text.h"
#include "support/test_database.h"
#include "validation/spell_validator.h"

namespace quorvel {
namespace {

using testing::ErrorsText;
using testing::FieldSetText;
using testing::ParseFieldSet;
using testing::TestDatabase;

struct RuleCase {
  const char* name;
  const char* field;
  const char* list;
  bool blankAllowed;
  const char* replacement;
  const char* reportedAs;
  const char* markerField;
  const char* before;
  const char* after;
  const char* errors;  // field|value|index|message|section per line
  bool verdict;
};

class EpisodeValidatorTest : public ::testing::Test {
 protected:
  EpisodeValidatorTest() {
    data.ValidationList("Sex", {"1", "2"})
        .ValidationList("Dur", {"0", "1"})
        .ValidationList("Band", {"1", "2", "3"})
        .ValidationList("Codes", {"A"});
  }

  void Run(const RuleCase* begin, const RuleCase* end) const {
    for (const RuleCase* c = begin; c != end; ++c) {
      EpisodeValidator validator(data.db);
      ASSERT_TRUE(validator.AddRule(c->field, c->list, c->blankAllowed, c->replacement, c->reportedAs, c->markerField))
          << c->name;
      FieldSet fieldSet = ParseFieldSet(c->before);
      EXPECT_EQ(c->verdict, validator.Validate(fieldSet)) << c->name;
      EXPECT_EQ(c->after, FieldSetText(fieldSet)) << c->name;
      EXPECT_EQ(c->errors, ErrorsText(fieldSet)) << c->name;
    }
  }

  TestDatabase data;
};

TEST_F(EpisodeValidatorTest, SingleFieldRules) {
  const RuleCase cases[] = {
      {"required and absent: created empty", "SEX", "Sex", false, "", "", "", "", "SEX=", "SEX|||2|0\n", false},
      {"required and empty", "SEX", "Sex", false, "", "", "", "SEX=", "SEX=", "SEX|||2|0\n", false},
      {"blank allowed and absent", "SEX", "Sex", true, "", "", "", "", "", "", true},
      {"blank allowed and empty", "SEX", "Sex", true, "", "", "", "SEX=", "SEX=", "", true},
      {"valid", "SEX", "Sex", false, "", "", "", "SEX=1", "SEX=1", "", true},
      {"invalid, kept", "SEX", "Sex", true, "", "", "", "SEX=9", "SEX=9", "SEX|9||3|0\n", false},
      {"membership is case-sensitive", "SEX", "Codes", false, "", "", "", "SEX=a", "SEX=a", "SEX|a||3|0\n", false},
      {"invalid, replaced and marked", "EpiDur", "Dur", false, "0", "", "EpiDurV", "EpiDur=abc", "EpiDur=0;EpiDurV=F",
       "EpiDur|abc||3|0\n", false},
      {"marker already set stays", "EpiDur", "Dur", false, "0", "", "EpiDurV", "EpiDur=abc;EpiDurV=T",
       "EpiDur=0;EpiDurV=T", "EpiDur|abc||3|0\n", false},
      {"marker present but empty stays", "EpiDur", "Dur", false, "0", "", "EpiDurV",
       "EpiDur=abc;EpiDurV=", "EpiDur=0;EpiDurV=", "EpiDur|abc||3|0\n", false},
      {"valid value sets no marker", "EpiDur", "Dur", false, "0", "", "EpiDurV", "EpiDur=1", "EpiDur=1", "", true},
      {"blank value is not replaced", "EpiDur", "Dur", false, "0", "", "EpiDurV",
       "EpiDur=", "EpiDur=", "EpiDur|||2|0\n", false},
      {"reportedAs names the blank error", "PerWtBand", "Band", false, "", "PerWt", "", "",
       "PerWtBand=", "PerWt|||2|0\n", false},
      {"reportedAs names the invalid error with the checked value", "PerWtBand", "Band", false, "", "PerWt", "",
       "PerWt=2;PerWtBand=9", "PerWt=2;PerWtBand=9", "PerWt|9||3|0\n", false},
      {"no list: any value", "SEX", "", false, "", "", "", "SEX=zz", "SEX=zz", "", true},
      {"no list: still not blank", "SEX", "", false, "", "", "", "", "SEX=", "SEX|||2|0\n", false},
  };
  Run(std::begin(cases), std::end(cases));
}

TEST_F(EpisodeValidatorTest, ListFieldRules) {
  const RuleCase cases[] = {
      {"required and absent: created empty", "Diagnosis", "Codes", false, "", "", "", "", "Diagnosis=[]",
       "Diagnosis||0|2|0\n", false},
      {"blank allowed and absent", "Diagnosis", "Codes", true, "", "", "", "", "", "", true},
      {"present and empty passes", "Diagnosis", "Codes", false, "", "", "", "Diagnosis=[]", "Diagnosis=[]", "", true},
      {"blank elements skipped when allowed", "Diagnosis", "Codes", true, "", "", "", "Diagnosis=[A,,B]",
       "Diagnosis=[A,,B]", "Diagnosis|B|2|3|0\n", false},
      {"blank elements are invalid when not allowed", "Diagnosis", "Codes", false, "", "", "", "Diagnosis=[A,,B]",
       "Diagnosis=[A,,B]", "Diagnosis||1|3|0\nDiagnosis|B|2|3|0\n", false},
      {"every invalid element replaced", "Diagnosis", "Codes", false, "R", "", "", "Diagnosis=[A,B,C]",
       "Diagnosis=[A,R,R]", "Diagnosis|B|1|3|0\nDiagnosis|C|2|3|0\n", false},
      {"reportedAs not used", "Diagnosis", "Codes", false, "", "Dx", "", "", "Diagnosis=[]", "Diagnosis||0|2|0\n",
       false},
      {"no marker for lists", "Diagnosis", "Codes", false, "", "", "EpiDurV", "Diagnosis=[B]", "Diagnosis=[B]",
       "Diagnosis|B|0|3|0\n", false},
      {"no list: every element", "Diagnosis", "", false, "", "", "", "Diagnosis=[,X]", "Diagnosis=[,X]", "", true},
  };
  Run(std::begin(cases), std::end(cases));
}

TEST_F(EpisodeValidatorTest, RulesRunInOrderAndAFailureDoesNotStopThem) {
  EpisodeValidator validator(data.db);
  EXPECT_TRUE(validator.AddRule("SEX", "Sex", false));
  EXPECT_FALSE(validator.AddRule("EpiDur", "NoSuchList", false)) << "a missing validation list registers nothing";
  EXPECT_TRUE(validator.AddRule("Diagnosis", "Codes", false));
  ASSERT_EQ(2u, validator.Rules().size());
  EXPECT_EQ(kFieldSingle, validator.Rules()[0].fieldType);
  EXPECT_EQ(kFieldList, validator.Rules()[1].fieldType);

  FieldSet fieldSet = ParseFieldSet("SEX=9;EpiDur=x;Diagnosis=[B]");
  EXPECT_FALSE(validator.Validate(fieldSet));
  EXPECT_EQ("SEX|9||3|0\nDiagnosis|B|0|3|0\n", ErrorsText(fieldSet));

  FieldSet valid = ParseFieldSet("SEX=1;Diagnosis=[A]");
  EXPECT_TRUE(validator.Validate(valid));
  EXPECT_TRUE(valid.errors.empty());
}

// A rule on a field without a type could never be checked; every mode's rules are registered in
// its preparation, so the fault fails the preparation instead of passing every value.
TEST_F(EpisodeValidatorTest, ARuleOnAnUntypedFieldFailsThePreparation) {
  EpisodeValidator validator(data.db);
  for (const char* list : {"Sex", "", "NoSuchList"}) {
    try {
      validator.AddRule("Bogus", list, false);
      ADD_FAILURE() << "no error for list '" << list << "'";
    } catch (const std::logic_error& e) {
      EXPECT_STREQ("EpisodeValidator - rule field 'Bogus' has no type", e.what()) << list;
    }
  }
  EXPECT_THROW(validator.AddRule("sex", "Sex", false), std::logic_error) << "names are case-sensitive";
  EXPECT_TRUE(validator.Rules().empty());
}

TEST_F(EpisodeValidatorTest, WithoutValidationListsOnlyListlessRulesRegister) {
  EpisodeValidator validator;
  EXPECT_FALSE(validator.AddRule("SEX", "Sex", false));
  EXPECT_TRUE(validator.AddRule("SEX", "", false));
  EXPECT_EQ(kSectionEpisode, validator.GetSection());
}

TEST_F(EpisodeValidatorTest, SpellValidatorFieldRulesCarryTheSpellSection) {
  SpellValidator validator(data.db);
  ASSERT_TRUE(validator.AddRule("SEX", "Sex", false));
  const EpisodeValidator& base = validator;
  EXPECT_EQ(kSectionSpell, base.GetSection());
  GroupingRecord record;
  record.episodes.resize(1);
  record.spell.SetField("SEX", "9");
  EXPECT_FALSE(validator.Validate(record));
  EXPECT_EQ("SEX|9||3|1\n", ErrorsText(record.spell));
}

}  // namespace
}  // namespace quorvel
