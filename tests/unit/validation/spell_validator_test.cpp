#include "validation/spell_validator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/field_set_text.h"
#include "support/test_database.h"

namespace quorvel {
namespace {

using testing::ErrorsText;
using testing::ParseFieldSet;
using testing::TestDatabase;

// The expected error lines.
const char* const kCount = "|||7|0\n";
const char* const kInconsistentSex = "SEX|||10|0\n";
const char* const kInconsistentClass = "CLASSPAT|||10|0\n";
const char* const kAgeMissing = "Age|Age must be present in every episode||1|0\n";
const char* const kAgeFalls = "Age|||9|0\n";
const char* const kAgeRises = "Age|||8|0\n";
const char* const kRepeatedId = "Id|||6|0\n";
const char* const kSpellSexBlank = "SEX|||2|1\n";

class SpellValidatorTest : public ::testing::Test {
 protected:
  SpellValidatorTest() : validator(Data().db) {
    validator.constantFields = {"SEX", "CLASSPAT"};
    EXPECT_TRUE(validator.AddRule("SEX", "Sex", false));
  }

  static const TestDatabase& Data() {
    static const TestDatabase* data = [] {
      auto* built = new TestDatabase;
      built->ValidationList("Sex", {"1", "2"});
      return built;
    }();
    return *data;
  }

  // Validates a spell with the given spell fields and one episode per text.
  bool Run(const char* spell, const std::vector<std::string>& episodes, std::string& errors) const {
    GroupingRecord record;
    record.spell = ParseFieldSet(spell);
    for (const std::string& episode : episodes) record.episodes.push_back(ParseFieldSet(episode));
    const bool verdict = validator.Validate(record);
    errors = ErrorsText(record.spell);
    for (const FieldSet& episode : record.episodes) EXPECT_TRUE(episode.errors.empty()) << "errors go to the spell";
    return verdict;
  }

  SpellValidator validator;
};

// A consistent episode with the given "Age", "EpiDurValue" and "Id".
std::string Episode(const char* age, const char* duration = "0", const char* id = nullptr) {
  std::string text = std::string("SEX=1;CLASSPAT=1;Age=") + age + ";EpiDurValue=" + duration;
  if (id) text += std::string(";Id=") + id;
  return text;
}

TEST_F(SpellValidatorTest, PairChecks) {
  struct Case {
    const char* name;
    std::vector<std::string> episodes;
    std::string errors;
    bool verdict;
  };
  const Case cases[] = {
      {"consistent spell", {Episode("40", "0", "A"), Episode("40", "0", "B")}, "", true},
      {"single episode has no pairs", {"Age=5"}, "", true},
      {"constant field reported once",
       {"SEX=1;CLASSPAT=1;Age=1", "SEX=2;CLASSPAT=1;Age=1", "SEX=2;CLASSPAT=1;Age=1", "SEX=1;CLASSPAT=1;Age=1"},
       kInconsistentSex,
       false},
      {"constant field missing from both episodes", {"SEX=1;Age=1", "SEX=1;Age=1"}, kInconsistentClass, false},
      {"constant field missing from one episode", {"SEX=1;CLASSPAT=1;Age=1", "SEX=1;Age=1"}, kInconsistentClass, false},
      {"constant fields in their order", {"Age=1", "Age=1"}, std::string(kInconsistentSex) + kInconsistentClass, false},
      {"age falls reported once", {Episode("40"), Episode("39"), Episode("38")}, kAgeFalls, false},
      {"age rises beyond 1 year after 364 days", {Episode("40", "364"), Episode("42")}, kAgeRises, false},
      {"2 years allowed after 365 days", {Episode("40", "365"), Episode("42")}, "", true},
      {"3 years allowed after 730 days", {Episode("40", "730"), Episode("43")}, "", true},
      {"age rise reported once", {Episode("1"), Episode("3"), Episode("5")}, kAgeRises, false},
      {"ages read as leading integers", {Episode(" +40x"), Episode("41 years")}, "", true},
      {"age without digits reads 0", {Episode("5"), Episode("x")}, kAgeFalls, false},
      {"absurd ages do not overflow",
       {Episode("99999999999999999999"), Episode("-99999999999999999999")},
       kAgeFalls,
       false},
      {"repeated identifier reported once",
       {Episode("1", "0", "A"), Episode("1", "0", "B"), Episode("1", "0", "A"), Episode("1", "0", "B")},
       kRepeatedId,
       false},
      {"identifier after an episode without one is not compared",
       {Episode("1", "0", "A"), Episode("1"), Episode("1", "0", "A")},
       "",
       true},
      {"episodes without identifiers", {Episode("1"), Episode("1")}, "", true},
      {"age missing stops the checks and the spell rules",
       {Episode("40"), "SEX=2;CLASSPAT=1;Age=40", "SEX=2;CLASSPAT=1", Episode("10")},
       std::string(kInconsistentSex) + kAgeMissing,
       false},
      {"constant fields of the failing pair come before the age error",
       {"SEX=1;CLASSPAT=1;Age=1", "SEX=1;CLASSPAT=2"},
       std::string(kInconsistentClass) + kAgeMissing,
       false},
  };
  for (const Case& c : cases) {
    std::string errors;
    EXPECT_EQ(c.verdict, Run("SEX=1", c.episodes, errors)) << c.name;
    EXPECT_EQ(c.errors, errors) << c.name;
  }
}

TEST_F(SpellValidatorTest, EpisodeCount) {
  struct Case {
    const char* spell;
    std::size_t episodes;
    std::string errors;
    bool verdict;
  };
  // With no episodes the spell's own rule still runs (the spell lacks "SEX" there); 88 episodes
  // still have their pairs checked (the last one repeats an identifier).
  const Case cases[] = {
      {"", 0, std::string(kCount) + kSpellSexBlank, false},
      {"SEX=1", 0, kCount, false},
      {"SEX=1", 87, "", true},
      {"SEX=1", 88, std::string(kCount) + kRepeatedId, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> episodes;
    for (std::size_t i = 0; i < c.episodes; ++i) {
      const std::string id = i == 87 ? "E0" : "E" + std::to_string(i);
      episodes.push_back(Episode("30", "0", id.c_str()));
    }
    std::string errors;
    EXPECT_EQ(c.verdict, Run(c.spell, episodes, errors)) << c.episodes << " episodes, spell " << c.spell;
    EXPECT_EQ(c.errors, errors) << c.episodes << " episodes, spell " << c.spell;
  }
}

TEST_F(SpellValidatorTest, SpellRulesRunAfterThePairChecks) {
  std::string errors;
  EXPECT_FALSE(Run("SEX=9", {Episode("40"), Episode("39")}, errors));
  EXPECT_EQ(std::string(kAgeFalls) + "SEX|9||3|1\n", errors);
  EXPECT_FALSE(Run("SEX=9", {Episode("40"), "SEX=1;CLASSPAT=1"}, errors));
  EXPECT_EQ(kAgeMissing, errors) << "a missing age skips the spell's own rules";
}

}  // namespace
}  // namespace quorvel
