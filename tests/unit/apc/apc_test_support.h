// Fixtures for the admitted patient care tests: an in-memory database holding every table the mode
// binds (empty unless a test adds rows), episodes built from a few fields, and a text dump of
// chosen fields so a case compares one line. Not for sharing between threads.
#ifndef QUORVEL_TESTS_UNIT_APC_APC_TEST_SUPPORT_H_
#define QUORVEL_TESTS_UNIT_APC_APC_TEST_SUPPORT_H_

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "record/field_set.h"
#include "record/grouping_record.h"
#include "support/test_database.h"

namespace quorvel::testing {

// Every list, table and key the mode binds, the rule "TRUE", and the validation lists of the
// administrative fields. "ICD" and "OPCS" are left out, so any code passes validation. without:
// one of them to leave out (see TestDatabase::Without), or "".
inline void AddApcTables(TestDatabase& data, const std::string& without = "") {
  data.Without(without);
  data.Related({"Y751"}, {"Z942", "Z943"}).Rule("TRUE", RuleKind::True);
  for (const char* list : {"ProcHier", "DiagHier", "MTPH", "PNCO"}) data.List(list, {});
  for (const char* ruleSet : {"Uassess", "UChem1", "UChem2", "UDrugs", "URad", "URadiot1", "URadiot2", "Urehab",
                              "URenal", "Core1", "Core4"}) {
    data.Table(ruleSet, "OPCS");
  }
  data.Table("UNPCC", "TRETSPEF")
      .Table("USPC1", "TRETSPEF")
      .Table("USPC3", "SPC")
      .Table("Core3", "HRG6")
      .Table("Core1", "ICD")
      .Table("Core4", "ICD")
      .Table("PBC1", "ICD")
      .Table("ABP1", "HRG7")
      .EmptyEntry("Core7", "Default", "0")
      .EmptyEntry("Core5", "Default", "0");

  for (int i = 0; i <= 120; ++i) data.db.AddValidationCode("Age", std::to_string(i));
  for (int i = 0; i <= 999; ++i) data.db.AddValidationCode("EpiDur", std::to_string(i));
  for (int i = 1; i <= 87; ++i) data.db.AddValidationCode("EPIORDER", std::to_string(i));
  data.ValidationList("SEX", {"0", "1", "2", "9"})
      .ValidationList("ADMISORC", {"19", "51"})
      .ValidationList("ADMIMETH", {"11", "12", "21", "22"})
      .ValidationList("DISDEST", {"19", "51", "79", "98"})
      .ValidationList("DISMETH", {"1", "4", "8"})
      .ValidationList("MAINSPEF", {"100", "300", "315", "320"})
      .ValidationList("TRETSPEF", {"100", "300", "315", "320", "422"})
      .ValidationList("NEOCARE", {"0", "8"})
      .ValidationList("CLASSPAT", {"1", "2", "3", "4"});
}

using Fields = std::initializer_list<std::pair<const char*, const char*>>;

// An episode that passes every check, with fields overriding or adding to the defaults.
inline FieldSet Episode(std::vector<std::string> diagnoses, std::vector<std::string> procedures = {},
                        Fields fields = {}) {
  FieldSet episode;
  for (const auto& [name, value] : Fields{{"Id", "1"},
                                          {"PROCODET", "RXX"},
                                          {"Age", "40"},
                                          {"SEX", "1"},
                                          {"CLASSPAT", "1"},
                                          {"ADMISORC", "19"},
                                          {"ADMIMETH", "11"},
                                          {"DISDEST", "19"},
                                          {"DISMETH", "1"},
                                          {"EpiDur", "3"},
                                          {"MAINSPEF", "300"},
                                          {"TRETSPEF", "300"}}) {
    episode.SetField(name, value);
  }
  for (const auto& [name, value] : fields) episode.SetField(name, value);
  FieldSet::List& diagnosisList = episode.GetListField("Diagnosis");
  diagnosisList.assign(diagnoses.begin(), diagnoses.end());
  if (!procedures.empty()) episode.GetListField("Procedure").assign(procedures.begin(), procedures.end());
  return episode;
}

// A record of the given episodes with Ids "1", "2", ... and the spell "Id" "S".
inline void FillRecord(GroupingRecord& record, std::vector<FieldSet> episodes) {
  record.spell.SetField("Id", "S");
  for (size_t i = 0; i < episodes.size(); ++i) {
    episodes[i].SetField("Id", std::to_string(i + 1));
    record.episodes.push_back(std::move(episodes[i]));
  }
}

// "name=value" for single fields and "name=[a,b]" for list fields, space separated, "name=-"
// when absent. A name with a trailing "[]" is read as a list.
inline std::string Dump(const FieldSet& fieldSet, std::initializer_list<std::string> names) {
  std::string text;
  for (std::string name : names) {
    if (!text.empty()) text += ' ';
    const bool list = name.size() > 2 && name.ends_with("[]");
    if (list) name.resize(name.size() - 2);
    text += name + '=';
    if (list) {
      const FieldSet::List* values = fieldSet.FindListField(name);
      if (!values) {
        text += '-';
        continue;
      }
      text += '[';
      for (size_t i = 0; i < values->size(); ++i) text.append(i ? "," : "").append((*values)[i]);
      text += ']';
    } else {
      const Text* value = fieldSet.FindField(name);
      text.append(value ? value->View() : std::string_view("-"));
    }
  }
  return text;
}

// The errors as "field/value/index/message" lines, separated by "; ".
inline std::string DumpErrors(const FieldSet& fieldSet) {
  std::string text;
  for (const GroupingError& error : fieldSet.errors) {
    if (!text.empty()) text += "; ";
    text.append(error.field).append("/").append(error.value).append("/").append(error.index).append("/");
    text.append(MessageText(error));
  }
  return text;
}

}  // namespace quorvel::testing

#endif  // QUORVEL_TESTS_UNIT_APC_APC_TEST_SUPPORT_H_
