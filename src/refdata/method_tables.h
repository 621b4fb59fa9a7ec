// The names in the reference data that the grouping methods read: each trigger table (rule set and
// trigger kind) and each validation list that one of them binds when it is prepared. The integrity
// check tells by them a trigger table that no method reads (a misspelt rule set, whose rows are
// never used) and a validation list that an input check needs (without it the check is passed
// over). Constants only; safe on any thread. A test holds them to what the modes look up.
#ifndef QUORVEL_REFDATA_METHOD_TABLES_H_
#define QUORVEL_REFDATA_METHOD_TABLES_H_

#include <array>
#include <string_view>

namespace quorvel {

struct MethodTables {
  struct Table {
    std::string_view ruleSet;
    std::string_view kind;  // as the loader stores it (a Core or URad "Combination" row is "OPCS")
  };

  static constexpr std::array<Table, 30> kTriggerTables = {{
      {"ABP1", "HRG7"},      {"ACC1", "ACC_CCUF"},  {"Core1", "ICD"},     {"Core1", "OPCS"},     {"Core3", "HRG6"},
      {"Core4", "ICD"},      {"Core4", "OPCS"},     {"Core5", "Default"}, {"Core6", "MAINSPEF"}, {"Core7", "Default"},
      {"EM", "AEPatGroup"},  {"EM", "Combination"}, {"NCC1", "CCAC"},     {"PBC1", "ICD"},       {"PCC1", "CCAC"},
      {"PCC2", "HRG6"},      {"Renal", "RenalMod"}, {"UChem1", "OPCS"},   {"UChem2", "OPCS"},    {"UDrugs", "OPCS"},
      {"UNPCC", "TRETSPEF"}, {"URad", "OPCS"},      {"URadiot1", "OPCS"}, {"URadiot2", "OPCS"},  {"URenal", "OPCS"},
      {"USPC1", "TRETSPEF"}, {"USPC2", "TRETSPEF"}, {"USPC3", "SPC"},     {"Uassess", "OPCS"},   {"Urehab", "OPCS"},
  }};

  static constexpr std::array<std::string_view, 30> kValidationLists = {
      "ACCDays",  "ACC_CCUF", "ADMIMETH",  "ADMISORC", "AEPatGroup", "Age",      "Age_days",  "CCAC",
      "CLASSPAT", "DISDEST",  "DISMETH",   "EPIORDER", "EpiDur",     "FIRSTATT", "GestLen",   "ICD",
      "Invest",   "MAINSPEF", "NCC_CCUF",  "NEOCARE",  "OPCS",       "PCC_CCUF", "PerWtBand", "RenalAccess",
      "RenalBBV", "RenalMod", "RenalSite", "SEX",      "TRETSPEF",   "Treat"};

  static bool ReadsTable(std::string_view ruleSet, std::string_view kind) {
    for (const Table& table : kTriggerTables) {
      if (table.ruleSet == ruleSet && table.kind == kind) return true;
    }
    return false;
  }
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_METHOD_TABLES_H_
