#include "refdata/reference_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/default_key.h"
#include "support/refdata_fixture.h"

namespace quorvel {
namespace {

using testing::RefdataFixture;
using Files = std::map<std::string, std::string>;

const char* KindName(RuleKind kind) {
  static const char* kNames[] = {
      "DataItemInList", "NestedDataItemInList", "DGVPInList",        "NestedDGVPInList",  "True",
      "SumListValues",  "SumDistinctValues",    "RelDataItemInList", "AllDataItemInList", "NextDataItemInList"};
  return kNames[static_cast<size_t>(kind)];
}

// A stable text form of the whole database, one line per entry, each in name order.
std::string Dump(const ReferenceDatabase& db) {
  auto sorted = [](std::vector<std::pair<std::string, std::string>> items) {
    std::sort(items.begin(), items.end());
    return items;
  };
  auto nameOf = [](std::string_view name, bool present) { return present ? std::string(name) : std::string("none"); };
  std::string out;
  for (const ValidationList* list : db.ValidationLists()) {
    std::vector<std::pair<std::string, std::string>> codes;
    list->ForEach([&](std::string_view code, int32_t) { codes.emplace_back(code, ""); });
    out += "V " + std::string(list->Name()) + ":";
    for (const auto& [code, unused] : sorted(codes)) out += " " + code;
    out += "\n";
  }
  for (const CodeList* list : db.Lists()) {
    std::vector<std::pair<std::string, std::string>> codes;
    list->ForEach([&](std::string_view code, int32_t value) { codes.emplace_back(code, std::to_string(value)); });
    out += "L " + std::string(list->Name()) + ":";
    for (const auto& [code, value] : sorted(codes)) out += " " + code + "=" + value;
    out += "\n";
  }
  for (const RuleList* rules : db.RuleLists()) {
    for (const Rule& rule : *rules) {
      out += "R " + std::string(rules->Id()) + ": " + KindName(rule.kind) + " " + std::string(rule.dataItem) + " " +
             std::to_string(rule.first) + ".." + std::to_string(rule.last) + " t" + std::to_string(rule.threshold) +
             " " + nameOf(ReferenceDatabase::ListNameOf(rule.list), rule.list) + "\n";
    }
  }
  for (const TriggerTable* table : db.TriggerTables()) {
    std::vector<std::pair<std::string, std::string>> entries;
    table->ForEach([&](std::string_view value, const TriggerEntry& entry) {
      std::string text;
      for (const TriggerGroup& group : entry) {
        text += " [" + nameOf(ReferenceDatabase::RuleIdOf(group.gate), group.gate) + ":";
        for (const Outcome& o : group.outcomes) {
          text += " " + std::string(o.hrg) + "(" + std::string(o.label) + ")<" +
                  nameOf(ReferenceDatabase::RuleIdOf(o.rules), o.rules);
        }
        text += "]";
      }
      entries.emplace_back(value, text);
    });
    for (const auto& [value, text] : sorted(entries)) {
      out += "T " + std::string(table->RuleSet()) + "/" + std::string(table->Kind()) + "/" + value + ":" + text + "\n";
    }
  }
  std::vector<std::pair<std::string, std::string>> combinations;
  db.Combinations().ForEach([&](std::string_view code, const CombinationEntry& outcomes) {
    std::string text;
    for (const Outcome& o : outcomes) text += " " + std::string(o.hrg) + "<" + std::string(o.rules->Id());
    combinations.emplace_back(code, text);
  });
  for (const auto& [code, text] : sorted(combinations)) out += "C " + code + ":" + text + "\n";
  for (const auto& [code, description] : db.CodeDescriptions()) out += "D " + code + " " + description + "\n";
  return out;
}

constexpr const char* kTriggerHeader = "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n";
constexpr const char* kCombinationHeader = "Procedure,RuleId,Replacement\n";

struct LoadCase {
  const char* name;
  Files files;
  std::string expected;
};

TEST(ReferenceDatabaseTest, LoadsTables) {
  const LoadCase kCases[] = {
      {"validation lists, duplicates ignored",
       {{"ValidationLists.csv", "SEX,1\nSEX,2\nSEX,1\nCLASSPAT,1\n"}},
       "V CLASSPAT: 1\nV SEX: 1 2\n"},
      {"empty list value is -1, the last value wins, signs and leading zeros read",
       {{"Lists.csv", "Rank,A,5\nRank,A,7\nRank,B,\nRank,C,+007\nRank,D,-2147483648\n"}},
       "L Rank: A=7 B=-1 C=7 D=-2147483648\n"},
      {"an empty line ends a table quietly",
       {{"Lists.csv", "Rank,A,1\n\nRank,B,2\n"}, {"ValidationLists.csv", "SEX,1\nSEX,1,x\nSEX,2\n"}},
       "V SEX: 1\nL Rank: A=1\n"},
      {"rule rows carry first, last and list; threshold defaults to 0",
       {{"Lists.csv", "Hips,W371,1\n"},
        {"RuleDefs.csv", "R1,DataItemInList,Procedure,1,99,3,Hips\nR1,True,,,,,Default\n"}},
       "L Hips: W371=1\nR R1: DataItemInList Procedure 1..99 t3 Hips\nR R1: True  1..99 t0 Hips\n"},
      {"kind names ignore case; unknown kinds, empty IDs and a header are skipped",
       {{"RuleDefs.csv",
         "RuleId,Kind,DataItem,First,Last,Threshold,List\nR1,sumlistvalues,Procedure,2,3,,\n"
         "R2,NoSuchKind,Procedure,x,y,z,Missing\n,True,Procedure,1,1,,\nR3,TRUE,Age,,,,\n"}},
       "R R1: SumListValues Procedure 2..3 t0 none\nR R3: True Age 2..3 t0 none\n"},
      {"rows of one rule ID need not be adjacent",
       {{"RuleDefs.csv", "A,True,X,1,1,,\nB,True,Y,2,2,,\nA,True,Z,3,3,,\n"}},
       "R A: True X 1..1 t0 none\nR A: True Z 3..3 t0 none\nR B: True Y 2..2 t0 none\n"},
      {"thresholds keep their low 16 bits",
       {{"RuleDefs.csv", "A,SumListValues,P,1,9,65535,\nA,SumListValues,P,1,9,70000,\nA,SumListValues,P,1,9,-5,\n"}},
       "R A: SumListValues P 1..9 t-1 none\nR A: SumListValues P 1..9 t4464 none\nR A: SumListValues P 1..9 t-5 "
       "none\n"},
      {"Diagnosis with a _CC list and EpiDur over position 4 are renamed",
       {{"Lists.csv", "APC_CC,J189,1\nDiag,J189,1\n"},
        {"RuleDefs.csv",
         "A,DataItemInList,Diagnosis,2,99,,APC_CC\nB,DataItemInList,Diagnosis,2,99,,Diag\n"
         "C,DataItemInList,EpiDur,1,4,,Default\nD,DataItemInList,EpiDur,1,5,,\nE,DataItemInList,Diagnosis,1,4,,\n"}},
       "L APC_CC: J189=1\nL Diag: J189=1\nR A: DataItemInList DiagnosisCC 2..99 t0 APC_CC\n"
       "R B: DataItemInList Diagnosis 2..99 t0 Diag\nR C: DataItemInList EpiDurArray 1..4 t0 Diag\n"
       "R D: DataItemInList EpiDur 1..5 t0 Diag\nR E: DataItemInList Diagnosis 1..4 t0 Diag\n"},
      {"Combination rows of Core and URad rule sets are filed under OPCS",
       {{"RuleDefs.csv", "T,True,,,,,\n"},
        {"TriggerAndRulesToHrg.csv", std::string(kTriggerHeader) +
                                         "Core1,Combination,W371,T,HN12A,,T,hip\nURad,Combination,U051,T,RD01A,,T,\n"
                                         "EM,Combination,01,T,VB01Z,,T,em\nXCore,Combination,W371,T,HN12B,,T,\n"}},
       "R T: True  0..0 t0 none\nT Core1/OPCS/W371: [T: HN12A(hip)<T]\nT EM/Combination/01: [T: VB01Z(em)<T]\n"
       "T URad/OPCS/U051: [T: RD01A()<T]\nT XCore/Combination/W371: [T: HN12B()<T]\n"},
      {"gates A, A, B, A make three groups; rows without HRG and extra columns are passed over",
       {{"RuleDefs.csv", "A,True,,,,,\nB,True,,,,,\nR,True,,,,,\n"},
        {"TriggerAndRulesToHrg.csv",
         std::string(kTriggerHeader) + "Core1,ICD,J189,R,DZ11A,,A,one,extra\nCore1,ICD,J189,R,DZ11B,,A,two\n"
                                       "Core1,ICD,J189,R,,,Missing,skipped\nCore1,ICD,J189,R,DZ11C,,B,three\n"
                                       "Core1,ICD,J189,R,DZ11D,,A,four\nshort,row\nCore1,ICD,J180,R,DZ22A,,A,after\n"}},
       "R A: True  0..0 t0 none\nR B: True  0..0 t0 none\nR R: True  0..0 t0 none\n"
       "T Core1/ICD/J189: [A: DZ11A(one)<R DZ11B(two)<R] [B: DZ11C(three)<R] [A: DZ11D(four)<R]\n"},
      {"combinations keep file order; codes keep HRG6 UZ rows, the last description winning",
       {{"RuleDefs.csv", "Lap,DataItemInList,Procedure,2,99,,\nAny,True,,,,,\n"},
        {"Combination.csv", std::string(kCombinationHeader) + "H011,Lap,H012\nH011,Any,H013\n,Any,X\n"},
        {"Code.csv",
         "HRG6,,UZ01Z,Invalid\nHRG6,,UZ01Z,Invalid Primary Diagnosis\nHRG6,,FZ36Q,Other\nICD10,,UZ99,No\n"}},
       "R Any: True  2..99 t0 none\nR Lap: DataItemInList Procedure 2..99 t0 none\nC H011: H012<Lap H013<Any\n"
       "D UZ01Z Invalid Primary Diagnosis\n"},
  };
  for (const LoadCase& c : kCases) {
    RefdataFixture fixture(c.files);
    ReferenceDatabase db;
    EXPECT_TRUE(db.Load(fixture.Path(), kDefaultReferenceKey)) << c.name;
    EXPECT_EQ(c.expected, Dump(db)) << c.name;
  }
}

// Rules, trigger groups, their outcomes and combinations keep the line of the deciphered file they
// came from, the header of a file that has one being line 1; names are found from the addresses a
// trace holds.
TEST(ReferenceDatabaseTest, EntriesKeepTheirLinesAndNames) {
  RefdataFixture fixture({{"Lists.csv", "Hips,W371,1\n"},
                          {"RuleDefs.csv", "A,True,,,,,\nR,DataItemInList,Procedure,1,9,,Hips\n\"B\",True,,,,,\n"},
                          {"TriggerAndRulesToHrg.csv",
                           std::string(kTriggerHeader) + "Core1,OPCS,W371,R,HN12A,,A,\"a\nlabel\"\n"
                                                         "Core1,OPCS,W371,A,HN12C,,A,\nCore1,OPCS,W371,A,HN12D,,B,\n"},
                          {"Combination.csv", std::string(kCombinationHeader) + "C751,R,C751+Z941\n"}});
  ReferenceDatabase db;
  ASSERT_TRUE(db.Load(fixture.Path(), kDefaultReferenceKey));
  EXPECT_EQ(1, (*db.FindRuleList("A"))[0].line);
  EXPECT_EQ(2, (*db.FindRuleList("R"))[0].line);
  EXPECT_EQ(3, (*db.FindRuleList("B"))[0].line);
  const TriggerEntry& entry = *db.FindTriggerTable("Core1", "OPCS")->Find("W371");
  ASSERT_EQ(2u, entry.size());
  EXPECT_EQ(2, entry[0].line);
  EXPECT_EQ(2, entry[0].outcomes[0].line);
  EXPECT_EQ(4, entry[0].outcomes[1].line) << "the quoted label spans lines 2 and 3";
  EXPECT_EQ(5, entry[1].line);
  EXPECT_EQ(2, (*db.Combinations().Find("C751"))[0].line);

  EXPECT_EQ("R", db.RuleIdOf(entry[0].outcomes[0].rules));
  EXPECT_EQ("A", db.RuleIdOf(entry[0].gate));
  EXPECT_EQ("Hips", db.ListNameOf((*db.FindRuleList("R"))[0].list));
  const RuleList stray;
  EXPECT_EQ("", db.RuleIdOf(&stray));
  EXPECT_EQ("", db.ListNameOf(nullptr));
}

struct ErrorCase {
  const char* name;
  Files files;
  std::string message;
  std::string file;
  int64_t row;
};

TEST(ReferenceDatabaseTest, LoadErrorsSayWhatAndWhere) {
  const std::string rule = "T,True,,,,,\n";
  const ErrorCase kCases[] = {
      {"list with a header line",
       {{"Lists.csv", "List,Code,Value\nRank,A,1\n"}},
       "ImportLists - bad integer 'Value'",
       "Lists.csv.enc",
       1},
      {"list value with a space",
       {{"Lists.csv", "Rank,A,1\nRank,B, 2\n"}},
       "ImportLists - bad integer ' 2'",
       "Lists.csv.enc",
       2},
      {"list value beyond 32 bits",
       {{"Lists.csv", "Rank,A,2147483648\n"}},
       "ImportLists - bad integer '2147483648'",
       "Lists.csv.enc",
       1},
      {"first position",
       {{"RuleDefs.csv", "R,True,P,x1,1,,\n"}},
       "InputRules - bad integer 'x1'",
       "RuleDefs.csv.enc",
       1},
      {"last position", {{"RuleDefs.csv", "R,True,P,1,+,,\n"}}, "InputRules - bad integer '+'", "RuleDefs.csv.enc", 1},
      {"threshold", {{"RuleDefs.csv", "R,True,P,1,1,1.5,\n"}}, "InputRules - bad integer '1.5'", "RuleDefs.csv.enc", 1},
      {"rule names a missing list",
       {{"RuleDefs.csv", rule + "R,DataItemInList,Procedure,1,1,,Nowhere\n"}},
       "InputRules - Rule list missing from list database",
       "RuleDefs.csv.enc",
       2},
      {"lists file missing",
       {{"RuleDefs.csv", "R,DataItemInList,Procedure,1,1,,Hips\n"}},
       "InputRules - Rule list missing from list database",
       "RuleDefs.csv.enc",
       1},
      {"trigger outcome rule missing",
       {{"RuleDefs.csv", rule}, {"TriggerAndRulesToHrg.csv", std::string(kTriggerHeader) + "S,K,V,Nope,AA01A,,T,\n"}},
       "ImportTriggers  - Rule missing from table",
       "TriggerAndRulesToHrg.csv.enc",
       2},
      {"trigger gate rule missing",
       {{"RuleDefs.csv", rule}, {"TriggerAndRulesToHrg.csv", std::string(kTriggerHeader) + "S,K,V,T,AA01A,,Nope,\n"}},
       "ImportTriggers - Gate rule missing from table",
       "TriggerAndRulesToHrg.csv.enc",
       2},
      {"combination rule missing",
       {{"RuleDefs.csv", rule}, {"Combination.csv", std::string(kCombinationHeader) + "H011,T,H012\nH011,Nope,H013\n"}},
       "ImportCombination - Rule missing from table",
       "Combination.csv.enc",
       3},
  };
  for (const ErrorCase& c : kCases) {
    std::vector<std::string> omit;
    if (std::string(c.name) == "lists file missing") omit.push_back("Lists.csv");
    RefdataFixture fixture(c.files, omit);
    ReferenceDatabase db;
    try {
      db.Load(fixture.Path(), kDefaultReferenceKey);
      ADD_FAILURE() << c.name << ": no load error";
    } catch (const LoadError& e) {
      EXPECT_EQ(c.message, e.what()) << c.name;
      EXPECT_EQ(c.file, e.File()) << c.name;
      EXPECT_EQ(c.row, e.Row()) << c.name;
    }
  }
}

TEST(ReferenceDatabaseTest, LoadErrorStopsAtOnce) {
  RefdataFixture fixture({{"Lists.csv", "Rank,A,1\n"},
                          {"RuleDefs.csv", "R,True,P,1,1,,\nS,True,P,bad,1,,\nU,True,P,1,1,,\n"},
                          {"Combination.csv", std::string(kCombinationHeader) + "H011,R,H012\n"},
                          {"Code.csv", "HRG6,,UZ01Z,Invalid\n"}});
  ReferenceDatabase db;
  EXPECT_THROW(db.Load(fixture.Path(), kDefaultReferenceKey), LoadError);
  EXPECT_EQ("L Rank: A=1\nR R: True P 1..1 t0 none\n", Dump(db));
  EXPECT_FALSE(db.loadSummary[4].opened);
}

TEST(ReferenceDatabaseTest, UnopenedFilesFailTheLoadButOthersStillLoad) {
  RefdataFixture fixture({{"Lists.csv", "Rank,A,1\n"}, {"Code.csv", "HRG6,,UZ01Z,Invalid\n"}}, {"RuleDefs.csv"});
  ReferenceDatabase db;
  EXPECT_FALSE(db.Load(fixture.Path(), kDefaultReferenceKey));
  EXPECT_EQ("L Rank: A=1\nD UZ01Z Invalid\n", Dump(db));
  EXPECT_FALSE(db.loadSummary[2].opened);
  EXPECT_TRUE(db.loadSummary[5].opened);
  EXPECT_EQ(1, db.loadSummary[5].rows);

  // Without its trailing separator the folder names files that do not exist.
  std::string folder = fixture.Path();
  folder.pop_back();
  EXPECT_FALSE(db.Load(folder, kDefaultReferenceKey));
  EXPECT_EQ("", Dump(db));
}

TEST(ReferenceDatabaseTest, WrongKeyOrByteOrderIsRejectedQuietly) {
  const Files files = {{"ValidationLists.csv", "SEX,1\n"},
                       {"Lists.csv", "Rank,A,1\n"},
                       {"RuleDefs.csv", "R,True,P,1,1,,\n"},
                       {"Code.csv", "HRG6,,UZ01Z,Invalid\n"}};
  RefdataFixture otherKey(files, {}, "not the key");
  ReferenceDatabase db;
  EXPECT_TRUE(db.Load(otherKey.Path(), kDefaultReferenceKey));
  EXPECT_EQ("", Dump(db));

  // The same files with big-endian block halves.
  RefdataFixture bigEndian({});
  for (const auto& [name, plaintext] : files) {
    std::string data = plaintext + std::string((8 - plaintext.size() % 8) % 8, ' ');
    Blowfish cipher;
    cipher.SetKey(reinterpret_cast<const uint8_t*>(kDefaultReferenceKey), std::strlen(kDefaultReferenceKey));
    for (size_t i = 0; i < data.size(); i += 8) {
      auto* b = reinterpret_cast<uint8_t*>(data.data() + i);
      uint32_t l = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
      uint32_t r = uint32_t{b[4]} << 24 | uint32_t{b[5]} << 16 | uint32_t{b[6]} << 8 | b[7];
      cipher.EncryptBlock(l, r);
      for (int k = 0; k < 4; ++k) {
        b[k] = static_cast<uint8_t>(l >> (24 - 8 * k));
        b[4 + k] = static_cast<uint8_t>(r >> (24 - 8 * k));
      }
    }
    std::ofstream(bigEndian.Path() + name + ".enc", std::ios::binary) << data;
  }
  EXPECT_TRUE(db.Load(bigEndian.Path(), kDefaultReferenceKey));
  EXPECT_EQ("", Dump(db));
}

TEST(ReferenceDatabaseTest, SecondLoadRefillsFromScratch) {
  RefdataFixture first({{"Lists.csv", "Rank,A,1\n"}, {"Code.csv", "HRG6,,UZ01Z,Invalid\n"}});
  RefdataFixture second({{"Lists.csv", "Other,B,2\n"}});
  ReferenceDatabase db;
  ASSERT_TRUE(db.Load(first.Path(), kDefaultReferenceKey));
  ASSERT_TRUE(db.Load(second.Path(), kDefaultReferenceKey));
  EXPECT_EQ("L Other: B=2\n", Dump(db));
}

}  // namespace
}  // namespace quorvel
