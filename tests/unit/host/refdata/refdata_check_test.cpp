// The integrity check on small folders: where each table ends, what may follow that end (the
// padding of the last block, as any writer makes it) and what may not; the data that reads as a
// table but is not what its author meant (errors) or is only odd (warnings); a wrong key.
#include "host/refdata/refdata_check.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "support/refdata_fixture.h"

namespace quorvel::host {
namespace {

using testing::RefdataFixture;

// A folder that loads: every table the grouping methods read has rows.
const std::map<std::string, std::string> kPlaintext = {
    {"ValidationLists.csv", "SEX,1\nSEX,2\n"},
    {"Lists.csv", "Hips,W371,1\nHips,W381,2\n"},
    {"RuleDefs.csv",
     "RuleId,Kind,Item,First,Last,Threshold,List\nHIP,DataItemInList,Procedure,1,1,,Hips\n"
     "ANY,True,,,,,\n"},
    {"TriggerAndRulesToHrg.csv",
     "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n"
     "Core1,OPCS,W371,HIP,HN12A,,ANY,Hip replacement\n"},
    {"Combination.csv", "Procedure,RuleId,Replacement\nW371,ANY,W371+Z941\n"},
    {"Code.csv", "HRG6,,UZ01Z,Invalid Primary Diagnosis\n"},
};

RefdataCheck::Result Check(const std::string& file, const std::string& plaintext) {
  std::map<std::string, std::string> files = kPlaintext;
  files[file] = plaintext;
  RefdataFixture folder(files);
  return RefdataCheck::Run(folder.Path(), kDefaultReferenceKey);
}

// The errors, then the warnings, each without the folder and on a line of its own.
std::string Dump(const RefdataCheck::Result& result, bool warnings = false) {
  std::string text;
  for (const std::string& line : warnings ? result.Warnings() : result.Errors()) {
    text += line.substr(line.find(".enc") == std::string::npos ? 0 : line.rfind('/', line.find(".enc")) + 1) + "\n";
  }
  return text;
}

TEST(RefdataCheckTest, WhatMayFollowTheLastRow) {
  // Texts are enciphered as given: padded with spaces to whole blocks, no line feed added.
  struct Case {
    const char* name;
    std::string validationLists;
    const char* end;  // DescribeEnd of the file
  };
  const Case kCases[] = {
      {"spaces after the last line feed", "SEX,1\nSEX,2\n", "read to the end of the data"},
      {"a whole block exactly", "SEX,1\nS,2\n", "read to the end of the data"},
      {"zero bytes as padding", std::string("SEX,1\nSEX,22\n\0\0\0", 16), "read to the end of the data"},
      {"line feeds as padding", "SEX,1\nSEX,22\n\n\n\n", "ends at line 3: a blank line"},
      {"a blank last line", "SEX,1\nSEX,2\n\n", "ends at line 3: a blank line"},
  };
  for (const Case& c : kCases) {
    const RefdataCheck::Result result = Check("ValidationLists.csv", c.validationLists);
    EXPECT_EQ("", Dump(result)) << c.name;
    EXPECT_EQ(2, result.files[0].rows) << c.name;
    EXPECT_EQ(c.end, RefdataCheck::DescribeEnd(result.files[0])) << c.name;
  }
}

TEST(RefdataCheckTest, DataTheLoaderWouldNotReadFailsTheFile) {
  struct Case {
    const char* file;
    std::string plaintext;
    const char* error;
  };
  const Case kCases[] = {
      {"ValidationLists.csv", "SEX,1\n\nSEX,2\n",
       "ValidationLists.csv.enc line 3: holds data after the end of the table (line 2: a blank line); the rows from "
       "line 2 on are not loaded\n"},
      {"ValidationLists.csv", "SEX,1\nSEX;2\nSEX,3\n",
       "ValidationLists.csv.enc line 2: holds 1 field where 2 are needed; this row and the rows after it are not "
       "loaded\n"},
      {"Lists.csv", "Hips,W371,1\nHips,W381\n",
       "Lists.csv.enc line 2: holds 2 fields where 3 are needed; this row and the rows after it are not loaded\n"},
      // A quoted separator is data too, and text where only padding may be.
      {"ValidationLists.csv", "SEX,1\n\n\"a,b\"\n", "ValidationLists.csv.enc line 3: holds data after the end"},
      {"ValidationLists.csv", "SEX,1\nSEX,2\n\nnotes\n", "ValidationLists.csv.enc line 4: holds data after the end"},
      {"ValidationLists.csv", "SEX,1\nSEX,2",
       "ValidationLists.csv.enc line 2: has no line feed at the end of its last "
       "line: the file may be cut short\n"},
      // Whole blocks exactly, so no padding joins the last field.
      {"Combination.csv", "Procedure,RuleId,Replacement\nC7511,ANYY,",
       "Combination.csv.enc line 2: has no line feed at the end of its last line, which ends in an empty field"},
      {"TriggerAndRulesToHrg.csv", "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n",
       "TriggerAndRulesToHrg.csv.enc line 2: holds no rows: the trigger tables need some\n"},
      {"Lists.csv", "", "Lists.csv.enc line 1: is empty: the code lists need it\n"},
      // A list a rule names that the lists lack: the lists are named, not the rules.
      {"Lists.csv", "Knees,W401,1\n",
       "Lists.csv.enc line 1: the data ends without the list \"Hips\" that RuleDefs.csv.enc line 2 names, where the "
       "load stops: the file may be cut short\n"},
      {"RuleDefs.csv", "HIP,DataItemInList,Procedure,1,1,,Hips\n",
       "RuleDefs.csv.enc line 1: the data ends without the rule \"ANY\" that TriggerAndRulesToHrg.csv.enc line 2 "
       "names"},
  };
  for (const Case& c : kCases) {
    const std::string dump = Dump(Check(c.file, c.plaintext));
    EXPECT_EQ(0u, dump.find(c.error)) << c.file << ": " << c.plaintext << "\n" << dump;
  }
}

TEST(RefdataCheckTest, EmptyCodeDescriptionsPass) {
  // No grouping method reads them.
  EXPECT_EQ("", Dump(Check("Code.csv", "")));
}

constexpr const char* kTriggerHeader = "RuleSet,TriggerKind,TriggerValue,RuleId,HRG,Spare,GateRuleId,Label\n";

TEST(RefdataCheckTest, DataThatReadsAsATableButIsNotWhatWasMeantFails) {
  struct Case {
    const char* name;
    const char* file;
    std::string plaintext;
    const char* error;  // the first error, from its start
  };
  const Case kCases[] = {
      {"a code twice in one list with two values", "Lists.csv", "Hips,W371,1\nHips,W381,2\nHips,W371,3\n",
       "Lists.csv.enc line 3: list \"Hips\" gives code \"W371\" the value 3 where line 1 gives it 1: the loader "
       "keeps the last"},
      {"a value the loader cannot read", "Lists.csv", "Hips,W371,1\nHips,W381,x2\n",
       "Lists.csv.enc line 2: column 3 (value) holds \"x2\", which is no integer: the load stops here (ImportLists - "
       "bad integer)"},
      {"a rule's position that is no integer", "RuleDefs.csv",
       "HIP,DataItemInList,Procedure,1,one,,Hips\nANY,True,,,,,\n",
       "RuleDefs.csv.enc line 1: column 5 (last position) holds \"one\", which is no integer"},
      // A changed byte deciphers its block to noise: here in a list's name.
      {"a list name that is no text", "Lists.csv", "Hips,W371,1\nH\x8f\x02\x1b,W381,2\nHips,W381,2\n",
       "Lists.csv.enc line 2: column 1 (list) holds bytes that are no text, \"H\\x8F\\x02\\x1B\": the row is damaged"},
      {"a header that is no text", "TriggerAndRulesToHrg.csv",
       "RuleSet,Trig\x01\x02Kind\nCore1,OPCS,W371,HIP,HN12A,,ANY,Hip replacement\n",
       "TriggerAndRulesToHrg.csv.enc line 1: the header line holds bytes that are no text"},
      {"a trigger row that names no rule", "TriggerAndRulesToHrg.csv",
       std::string(kTriggerHeader) + "Core1,OPCS,W371,,HN12A,,ANY,Hip replacement\n",
       "TriggerAndRulesToHrg.csv.enc line 2: column 4 (rule ID) is empty, so it names no rule: the load stops here"},
      {"procedure combinations with only their header", "Combination.csv", "Procedure,RuleId,Replacement\n",
       "Combination.csv.enc line 2: holds no rows: the procedure combinations need some"},
  };
  for (const Case& c : kCases) {
    const RefdataCheck::Result result = Check(c.file, c.plaintext);
    const std::string dump = Dump(result);
    EXPECT_EQ(0u, dump.find(c.error)) << c.name << "\n" << dump;
    EXPECT_EQ(std::string::npos, dump.find("\x1b")) << c.name << ": no raw byte is shown";
  }
}

TEST(RefdataCheckTest, DataThatIsOnlyOddIsWarnedOf) {
  struct Case {
    const char* name;
    const char* file;
    std::string plaintext;
    const char* warning;
  };
  const Case kCases[] = {
      {"a trigger row copied ahead of the rows it pre-empts", "TriggerAndRulesToHrg.csv",
       std::string(kTriggerHeader) +
           "Core1,OPCS,W371,ANY,HN12C,,ANY,Hip\nCore1,OPCS,W371,HIP,HN12A,,ANY,Hip replacement\n"
           "Core1,OPCS,W371,ANY,HN12C,,ANY,Hip\n",
       "TriggerAndRulesToHrg.csv.enc line 2: is repeated at line 4 in the same entry, with 1 other rows of the entry "
       "between them, which are tried only after this copy"},
      {"a trigger row repeating the one before it", "TriggerAndRulesToHrg.csv",
       std::string(kTriggerHeader) +
           "Core1,OPCS,W371,HIP,HN12A,,ANY,Hip replacement\nCore1,OPCS,W371,HIP,HN12A,,ANY,Hip replacement\n",
       "TriggerAndRulesToHrg.csv.enc line 3: repeats line 2, the row before it in its entry: the copy is never "
       "reached\n"},
      {"a rule set no grouping method reads", "TriggerAndRulesToHrg.csv",
       std::string(kTriggerHeader) +
           "Core1,OPCS,W371,HIP,HN12A,,ANY,Hip replacement\nCore1,OPCS,W381,HIP,HN12B,,ANY,Knee\n"
           "Cor1,OPCS,W391,HIP,HN12C,,ANY,Elbow\n",
       "TriggerAndRulesToHrg.csv.enc line 4: rule set \"Cor1\" with trigger kind \"OPCS\" (1 row) is read by no "
       "grouping method, so its rows are never used; a misspelt \"Core1\"?\n"},
      {"a rule row of no known kind", "RuleDefs.csv",
       "HIP,DataItemInList,Procedure,1,1,,Hips\nANY,True,,,,,\nOLD,DataItemInLst,Procedure,1,1,,Hips\n",
       "RuleDefs.csv.enc line 3: rule \"OLD\" is of the kind \"DataItemInLst\", which is no rule kind: the loader "
       "passes over the row\n"},
  };
  for (const Case& c : kCases) {
    const RefdataCheck::Result result = Check(c.file, c.plaintext);
    EXPECT_EQ("", Dump(result)) << c.name << ": it passes";
    EXPECT_NE(std::string::npos, Dump(result, true).find(c.warning)) << c.name << "\n" << Dump(result, true);
  }
  // The input checks' validation lists: the fixture has one of them, every other is said missing.
  const std::string lists = Dump(Check("ValidationLists.csv", "SEX,1\n"), true);
  EXPECT_NE(std::string::npos, lists.find("ValidationLists.csv.enc: has no validation lists \"ACCDays\", ")) << lists;
  EXPECT_EQ(std::string::npos, lists.find("\"SEX\"")) << lists;
}

TEST(RefdataCheckTest, AWrongKeyIsSaidOnceAsThePluginSaysIt) {
  // The key of the finding: the demo's validation lists happen to read 3 rows under it.
  for (const char* key : {"another-key", "CTGRBI1oO"}) {
    const RefdataCheck::Result result = RefdataCheck::Run(QUORVEL_BUILD_DIR "/refdata/demo/", key);
    ASSERT_EQ(1u, result.Errors().size()) << key << "\n" << Dump(result);
    EXPECT_EQ(QUORVEL_BUILD_DIR
              "/refdata/demo/: no row of the reference files reads under the key (they decipher "
              "to noise): is the key right?",
              result.Errors()[0])
        << key;
    EXPECT_EQ(result.digest, RefdataCheck::Run(QUORVEL_BUILD_DIR "/refdata/demo/", kDefaultReferenceKey).digest)
        << "the digest is of the enciphered files, whatever the key";
  }
}

}  // namespace
}  // namespace quorvel::host
