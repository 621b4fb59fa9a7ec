// The integrity check on small folders: where each table ends, what may follow that end (the
// padding of the last block, as any writer makes it) and what may not.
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
    {"Combination.csv", "Procedure,RuleId,Replacement\n"},
    {"Code.csv", "HRG6,,UZ01Z,Invalid Primary Diagnosis\n"},
};

RefdataCheck::Result Check(const std::string& file, const std::string& plaintext) {
  std::map<std::string, std::string> files = kPlaintext;
  files[file] = plaintext;
  RefdataFixture folder(files);
  return RefdataCheck::Run(folder.Path(), kDefaultReferenceKey);
}

std::string Dump(const RefdataCheck::Result& result) {
  std::string text;
  for (const std::string& error : result.Errors()) text += error.substr(error.rfind('/') + 1) + "\n";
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

TEST(RefdataCheckTest, AWrongKeyIsOneProblemNotSix) {
  RefdataFixture folder(kPlaintext);
  const RefdataCheck::Result result = RefdataCheck::Run(folder.Path(), "another-key");
  ASSERT_EQ(1u, result.Errors().size()) << Dump(result);
  EXPECT_NE(std::string::npos, result.Errors()[0].find("is the key right?")) << result.Errors()[0];
  EXPECT_EQ(result.digest, RefdataCheck::Run(folder.Path(), kDefaultReferenceKey).digest)
      << "the digest is of the enciphered files, whatever the key";
}

}  // namespace
}  // namespace quorvel::host
