// The neonatal critical care mode through the plug-in boundary, over a small enciphered folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/criticalcare/reply_view.h"
#include "support/plugin_library.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::PluginLibrary;
using testing::RefdataFixture;
using testing::ReplyView;

const char* const kValidationLists =
    "DISMETH,1\nDISMETH,4\n"
    "Age_days,0\nAge_days,1\nAge_days,2\nAge_days,3\nAge_days,5\nAge_days,7\nAge_days,8\nAge_days,9\n"
    "CCAC,02\nCCAC,03\nCCAC,10\nCCAC,52\nCCAC,99\n"
    "NCC_CCUF,01\nNCC_CCUF,03\nNCC_CCUF,13\n"
    "PerWtBand,0001_2000\nPerWtBand,2001_9999\n"
    "GestLen,33\nGestLen,34\nGestLen,35\nGestLen,36\nGestLen,40\n";
// "99" has rank 0, which can still win.
const char* const kLists =
    "Approach,Y751,1\nSite,Z941,1\n"
    "NCCHier,52,95\nNCCHier,01,90\nNCCHier,02,85\nNCCHier,03,70\nNCCHier,09,50\nNCCHier,10,30\nNCCHier,99,0\n"
    "SpecialCareUnit,03,1\n";
const char* const kRuleDefs =
    "TRUE,True,Procedure,1,99,,Default\n"
    "NCC_SCU,DataItemInList,NCC_CCUF,1,1,,SpecialCareUnit\n";
const char* const kTriggerHeader = "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n";
const char* const kNcc1 =
    "NCC1,CCAC,52,TRUE,UZ21Z,,TRUE,UZ21\n"
    "NCC1,CCAC,01,TRUE,XA01Z,,TRUE,\n"
    "NCC1,CCAC,02,NCC_SCU,UZ11Z,,TRUE,UZ11\n"
    "NCC1,CCAC,02,TRUE,XA01Z,,TRUE,\n"
    "NCC1,CCAC,03,TRUE,XA02Z,,TRUE,\n"
    "NCC1,CCAC,09,TRUE,XA02Z,,TRUE,\n"
    "NCC1,CCAC,10,TRUE,XA03Z,,TRUE,UZ99\n"
    "NCC1,CCAC,99,TRUE,XA05Z,,TRUE,\n";

RefdataFixture NccFolder(const std::string& lists = kLists) {
  return RefdataFixture({{"ValidationLists.csv", kValidationLists},
                         {"Lists.csv", lists},
                         {"RuleDefs.csv", kRuleDefs},
                         {"TriggerAndRulesToHrg.csv", kTriggerHeader + std::string(kNcc1)},
                         {"Combination.csv", "Procedure,RuleId,Replacement\n"}});
}

// The members of one day of a term baby of 3.1 kg aged 5 days on unit "01", discharged alive the
// next day; each named member can be replaced, or dropped with the value nullptr.
struct Day {
  const char* id = "1";
  const char* date = "20230601";
  const char* discharge = "20230602";
  const char* unit = "01";
  const char* age = "5";
  const char* method = "1";
  const char* gestation = "40";
  const char* weight = "3.100";
  const char* codes = R"("10")";  // inside the "CCAC" array; nullptr for no "CCAC"

  std::string Json() const {
    std::string json = R"({"Id":")" + std::string(id) + "\"";
    auto add = [&json](const char* name, const char* value) {
      if (value) json += R"(,")" + std::string(name) + R"(":")" + value + "\"";
    };
    add("CCDate", date);
    add("DISDATE", discharge);
    add("NCC_CCUF", unit);
    add("Age_days", age);
    add("DISMETH", method);
    add("GestLen", gestation);
    add("PerWt", weight);
    if (codes) json += R"(,"CCAC":[)" + std::string(codes) + "]";
    return json + "}";
  }
};

std::string Stay(const std::vector<Day>& days) {
  std::string request =
      R"({"Group":"NCC","ExtraEpisodeItems":["CCAC","PerWtBand","GroupingMethodFlag"],"Spell":{"Id":"S1","Episodes":[)";
  for (size_t i = 0; i < days.size(); ++i) request += (i ? "," : "") + days[i].Json();
  return request + "]}}";
}

class NccModeTest : public ::testing::Test {
 protected:
  void SetUp() override { lib.prepare(folder.Path().c_str()); }

  ReplyView Group(const std::vector<Day>& days) const { return ReplyView(lib.Process(Stay(days))); }

  RefdataFixture folder = NccFolder();
  PluginLibrary lib;
};

TEST_F(NccModeTest, GroupsEachDayWithItsDerivedCodes) {
  // Born at 33 weeks weighing 1.45 kg: ventilated on day 0, then nursed without recorded activity.
  Day ventilated{.id = "1", .age = "0", .gestation = "33", .weight = "1.450", .codes = R"("02")"};
  Day quiet{.id = "2", .date = "20230602", .age = "1", .gestation = "33", .weight = "1.450", .codes = nullptr};
  EXPECT_EQ(R"({"Success":true,"Id":"S1","Episodes":[)"
            R"({"Id":"1","Success":true,"HRG":"XA01Z","CCAC":["02","09"],"PerWtBand":"0001_2000"},)"
            R"({"Id":"2","Success":true,"HRG":"XA02Z","CCAC":["99","09"],"PerWtBand":"0001_2000"}]})",
            lib.Process(Stay({ventilated, quiet})));

  ReplyView term = Group({Day{}, Day{.codes = ""}});
  EXPECT_EQ("10", term.List(0, "CCAC"));
  EXPECT_EQ("XA03Z", term.Field(0, "HRG")) << "an error-group label is no error here";
  EXPECT_EQ("99", term.List(1, "CCAC"));
  EXPECT_EQ("XA05Z", term.Field(1, "HRG")) << "grouped on 99 alone, whose rank is 0";
}

TEST_F(NccModeTest, WeightGivesTheBand) {
  struct Case {
    const char* weight;  // nullptr: no "PerWt"
    const char* band;
    const char* errors;
  };
  const Case kCases[] = {
      {"1.5", "0001_2000", ""},
      {"2", "0001_2000", ""},
      {"2.000", "0001_2000", ""},
      {"0.001", "0001_2000", ""},
      {"2.001", "2001_9999", ""},
      {"9.999", "2001_9999", ""},
      {"10", "10", "PerWt/is invalid/10/"},
      {"0", "0", "PerWt/is invalid/0/"},
      {"0.000", "0.000", "PerWt/is invalid/0.000/"},
      {"1234", "1234", "PerWt/is invalid/1234/"},
      {"1.2345", "1.2345", "PerWt/is invalid/1.2345/"},
      {"1.2.3", "1.2.3", "PerWt/is invalid/1.2.3/"},
      {"-1.5", "-1.5", "PerWt/is invalid/-1.5/"},
      {"abc", "abc", "PerWt/is invalid/abc/"},
      {".", ".", "PerWt/is invalid/./"},
      {"", "", "PerWt/is blank//"},
      {nullptr, "", "PerWt/is blank//"},
  };
  for (const Case& c : kCases) {
    const char* name = c.weight ? c.weight : "(absent)";
    ReplyView reply = Group({Day{.weight = c.weight}});
    EXPECT_EQ(c.band, reply.Field(0, "PerWtBand")) << name;
    EXPECT_EQ(c.errors, reply.Errors(0)) << name;
    bool valid = *c.errors == '\0';
    EXPECT_EQ(valid ? "XA03Z" : "UZ01Z", reply.Field(0, "HRG")) << name;
    EXPECT_EQ(valid ? "<absent>" : "U", reply.Field(0, "GroupingMethodFlag")) << name;
  }
}

TEST_F(NccModeTest, PretermAndLightBabiesGainCode09) {
  struct Case {
    const char* gestation;
    const char* age;
    const char* weight;
    bool gains09;
  };
  const Case kCases[] = {
      {"33", "9", "3.100", true},  {"34", "7", "3.100", true},  {"34", "8", "3.100", false},
      {"35", "2", "3.100", true},  {"35", "3", "3.100", false}, {"36", "2", "2.000", true},
      {"36", "3", "2.000", false}, {"40", "0", "2.001", false}, {"40", "0", "3.100", false},
  };
  for (const Case& c : kCases) {
    ReplyView reply = Group({Day{.age = c.age, .gestation = c.gestation, .weight = c.weight}});
    EXPECT_EQ(c.gains09 ? "10|09" : "10", reply.List(0, "CCAC"))
        << c.gestation << " weeks, " << c.age << " days, " << c.weight << " kg";
  }
}

TEST_F(NccModeTest, DeathOnTheDayAndTransitionalCareGainCode01) {
  struct Case {
    const char* name;
    Day day;
    const char* codes;
    const char* hrg;
  };
  const Case kCases[] = {
      {"died on the day", Day{.discharge = "20230601", .method = "4"}, "10|01", "XA01Z"},
      {"died on another day", Day{.discharge = "20230603", .method = "4"}, "10", "XA03Z"},
      {"discharged alive on the day", Day{.discharge = "20230601"}, "10", "XA03Z"},
      {"CPAP on unit 13", Day{.unit = "13", .codes = R"("03")"}, "03|01", "XA01Z"},
      {"unit 13 without CPAP", Day{.unit = "13"}, "10", "XA03Z"},
      {"CPAP on another unit", Day{.codes = R"("03")"}, "03", "XA02Z"},
      {"no codes, died on the day", Day{.discharge = "20230601", .method = "4", .codes = nullptr}, "99|01", "XA01Z"},
  };
  for (const Case& c : kCases) {
    ReplyView reply = Group({c.day});
    EXPECT_EQ(c.codes, reply.List(0, "CCAC")) << c.name;
    EXPECT_EQ(c.hrg, reply.Field(0, "HRG")) << c.name;
  }
}

TEST_F(NccModeTest, ErrorGroupsNameTheDominantCode) {
  EXPECT_EQ(R"({"Success":true,"Id":"S1","Episodes":[{"Id":"1","Success":false,"Errors":[{"Field":"CCAC",)"
            R"("Message":"UZ21 - CCAC Inappropriate for NCC","Value":"52","Index":"1"}],"HRG":"UZ01Z","CCAC":)"
            R"(["10","52"],"PerWtBand":"2001_9999","GroupingMethodFlag":"U"}]})",
            lib.Process(Stay({Day{.codes = R"("10","52")"}})));

  ReplyView reply = Group({Day{.unit = "03", .codes = R"("10","02")"}});
  EXPECT_EQ("CCAC/UZ11 - Neonatal Critical Care Error/02/1", reply.Errors(0));
  EXPECT_EQ("UZ01Z", reply.Field(0, "HRG"));
}

TEST_F(NccModeTest, AStayWhoseDaysAllFailIsStillASuccessfulSpell) {
  ReplyView reply = Group({Day{.id = "1", .date = nullptr}, Day{.id = "2", .date = "20230230"},
                           Day{.id = "3", .discharge = ""}, Day{.id = "4", .unit = "07", .age = "x"}});
  EXPECT_TRUE(reply.SpellSuccess());
  EXPECT_EQ("CCDate/is blank//", reply.Errors(0));
  EXPECT_EQ("CCDate/is invalid/20230230/", reply.Errors(1));
  EXPECT_EQ("DISDATE/is blank//", reply.Errors(2));
  EXPECT_EQ("Age_days/is invalid/x/; NCC_CCUF/is invalid/07/", reply.Errors(3));
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FALSE(reply.Success(i)) << "day " << i + 1;
    EXPECT_EQ("UZ01Z", reply.Field(i, "HRG")) << "day " << i + 1;
    EXPECT_EQ("10", reply.List(i, "CCAC")) << "no codes are derived for a failed day " << i + 1;
  }
}

TEST_F(NccModeTest, NoEpisodesIsASuccessfulSpell) {
  EXPECT_EQ(R"({"Success":true,"Id":"S1","Episodes":[]})",
            lib.Process(R"({"Group":"NCC","Spell":{"Id":"S1","Episodes":[]}})"));
}

TEST(NccPreparationTest, RefusesToGroupWithoutItsHierarchy) {
  PluginLibrary lib;
  RefdataFixture withoutHierarchy = NccFolder("Approach,Y751,1\nSite,Z941,1\nSpecialCareUnit,03,1\n");
  EXPECT_FALSE(lib.prepare(withoutHierarchy.Path().c_str()));
  EXPECT_EQ(R"({"Success":false,"Errors":[{"Field":"PLUGIN","Message":"NCC Processor has not been initialised",)"
            R"("Value":"","Index":"","Section":"episode"},{"Field":"PLUGIN","Message":"Internal grouping processor )"
            R"(error","Value":"","Index":"","Section":"episode"}],"Episodes":[{"Id":"1","Success":false}]})",
            lib.Process(Stay({Day{}})));
}

}  // namespace
}  // namespace quorvel
