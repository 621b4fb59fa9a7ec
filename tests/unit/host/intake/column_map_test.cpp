// Column maps as their TOML text says them, what they make of a header, and the date forms: every
// way a map can be wrong, with its message, and the rules of wide columns and dates.
#include "host/intake/column_map.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/intake/csv_layout.h"
#include "host/intake/map_suggestion.h"

namespace quorvel::host {
namespace {

constexpr const char* kSchema = R"({"SpellEpisode":{"Modes":[
  {"Name":"APC","InputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"Age","Type":"string"},
     {"Name":"SEX","Type":"string"},{"Name":"PROCODET","Type":"string"},
     {"Name":"Diagnosis","Type":"stringarray"},{"Name":"Procedure","Type":"stringarray"}],
   "OutputEpisodeFields":[{"Name":"HRG","Type":"string"},{"Name":"PBC","Type":"string"}]},
  {"Name":"NCC","InputEpisodeFields":[{"Name":"Id","Type":"string"},{"Name":"CCDate","Type":"string","form":"YYYYMMDD"},
     {"Name":"Age_days","Type":"string"}]}]}})";

SchemaInfo Schema() {
  SchemaInfo schema;
  std::string error;
  EXPECT_TRUE(schema.Parse(kSchema, error)) << error;
  return schema;
}

TEST(ColumnMapTest, MapsThatAreNoColumnMapAreRefusedWithTheirLine) {
  struct Case {
    const char* toml;
    const char* message;  // after "map.toml line "
  };
  const Case kCases[] = {
      {"[fields\nAge = 1\n", "1: not TOML: "},
      {"[fields]\nAge = \"A\"\nAge = \"B\"\n", "3: not TOML: "},
      {"colour = \"blue\"\n", "1: \"colour\" is no part of a column map, which holds group, [fields] and [dates]"},
      {"group = 7\n", "1: group must be a text naming the grouping method of every row, such as \"APC\""},
      {"group = \"\"\n", "1: group must be a text naming the grouping method of every row, such as \"APC\""},
      {"fields = \"Age\"\n", "1: fields must be a table: a line [fields], then lines field = \"COLUMN\""},
      {"[fields]\n\nAge = 12\n",
       "3: [fields] Age must name a column (\"STARTAGE\"), a pattern of columns (\"DIAG_*\") or a list of columns "
       "([\"OPER_01\", \"OPER_02\"])"},
      {"[fields]\nProcedure = []\n", "2: [fields] Procedure must name a column"},
      {"[fields]\nProcedure = [\"OPER_01\", 2]\n", "2: [fields] Procedure must name a column"},
      {"[fields]\nAge = \"\"\n", "2: [fields] Age must name a column"},
      {"dates = 1\n", "1: dates must be a table: a line [dates], then lines field = \"DD/MM/YYYY\""},
      {"[dates]\nCCDate = \"MM/DD/YYYY\"\n",
       "2: [dates] CCDate: \"MM/DD/YYYY\" is no date form: give YYYY-MM-DD, YYYYMMDD, DD/MM/YYYY, DD-MM-YYYY or "
       "DD.MM.YYYY"},
      {"[dates]\nCCDate = 1\n", "2: [dates] CCDate: a date form must be a text: give YYYY-MM-DD"},
      {"group = \"APC\"\n[fields]\nGroup = \"METHOD\"\n",
       "3: [fields] Group names a column of methods, and group the method of every row: keep one of them"},
  };
  for (const Case& c : kCases) {
    ColumnMap map;
    std::string error;
    EXPECT_FALSE(map.Parse(c.toml, "map.toml", error)) << c.toml;
    EXPECT_EQ(0u, error.find(std::string("map.toml line ") + c.message)) << c.toml << "\n" << error;
  }
}

TEST(ColumnMapTest, MapsThatDoNotFitTheSchema) {
  const SchemaInfo schema = Schema();
  struct Case {
    const char* toml;
    const char* message;  // empty: it fits
  };
  const Case kCases[] = {
      {"group = \"APC\"\n[fields]\nSpellId = \"S\"\nDiagnosis = \"DIAG_*\"\n[dates]\nCCDate = \"DD/MM/YYYY\"\n", ""},
      {"group = \"XYZ\"\n",
       "map.toml line 1: group \"XYZ\" is not a grouping method of this plug-in (it has APC, NCC)"},
      {"[fields]\nDiagnoses = \"D\"\n", "map.toml line 2: [fields] Diagnoses is no input field of any grouping method"},
      {"[fields]\ndiagnosis = \"D\"\n",
       "map.toml line 2: [fields] diagnosis is no input field of any grouping method (did you mean \"Diagnosis\"?)"},
      {"[fields]\nHRG = \"D\"\n", "map.toml line 2: [fields] HRG is no input field of any grouping method"},
      {"[fields]\nAge = [\"A1\", \"A2\"]\n",
       "map.toml line 2: [fields] Age holds one text, not a list: map it to one column, not a pattern or a list of "
       "columns"},
      {"[fields]\nSpellId = \"S_*\"\n", "map.toml line 2: [fields] SpellId holds one text, not a list"},
      {"[dates]\nDiagnosis = \"YYYYMMDD\"\n", "map.toml line 2: [dates] Diagnosis is a list of codes, not a date"},
      {"[dates]\nAdmitted = \"YYYYMMDD\"\n", "map.toml line 2: [dates] Admitted is no input field of any grouping"},
  };
  for (const Case& c : kCases) {
    ColumnMap map;
    std::string error;
    ASSERT_TRUE(map.Parse(c.toml, "map.toml", error)) << c.toml << error;
    const std::string problem = map.Check(schema);
    if (*c.message == '\0') {
      EXPECT_EQ("", problem) << c.toml;
    } else {
      EXPECT_EQ(0u, problem.find(c.message)) << c.toml << "\n" << problem;
    }
  }
}

// A layout as "spell=COLUMN method=... name<-COLUMN,COLUMN (date)" or its problem.
std::string Layout(const std::string& toml, const std::vector<std::string>& header, const std::string& method = "") {
  ColumnMap map;
  std::string error;
  if (!map.Parse(toml, "map.toml", error)) return error;
  std::string problem;
  auto layout = CsvLayout::Make(header, &map, method, problem);
  if (!layout) return problem;
  std::string text = "spell=" + layout->columns[layout->spellId];
  text += layout->group == CsvLayout::kNone ? " method=" + layout->method : " group=" + layout->columns[layout->group];
  for (const CsvLayout::Field& field : layout->fields) {
    text += " " + field.name + "<-";
    for (size_t i = 0; i < field.columns.size(); ++i) text += (i ? "," : "") + layout->columns[field.columns[i]];
    if (field.date) text += " (" + std::string(field.date->Name()) + ")";
  }
  return text;
}

TEST(ColumnMapTest, WhatAMapMakesOfAHeader) {
  const std::vector<std::string> wide = {"PROVSPNO", "EPIORDER", "DIAG_10", "DIAG_2",   "DIAG_01",
                                         "OPER_01",  "OPER_02",  "Age",     "STARTAGE", "CCDATE"};
  struct Case {
    const char* name;
    std::string toml;
    std::string expected;
  };
  const Case kCases[] = {
      {"wide columns in the order of their numbers; every column also a field by its own name",
       "group = \"APC\"\n[fields]\nSpellId = \"PROVSPNO\"\nId = \"EPIORDER\"\nDiagnosis = \"DIAG_*\"\n",
       "spell=PROVSPNO method=APC Id<-EPIORDER Diagnosis<-DIAG_01,DIAG_2,DIAG_10 EPIORDER<-EPIORDER DIAG_10<-DIAG_10 "
       "DIAG_2<-DIAG_2 DIAG_01<-DIAG_01 OPER_01<-OPER_01 OPER_02<-OPER_02 Age<-Age STARTAGE<-STARTAGE CCDATE<-CCDATE"},
      {"listed columns in their order; a column named like a mapped field is not that field",
       "group = \"APC\"\n[fields]\nSpellId = \"PROVSPNO\"\nProcedure = [\"OPER_02\", \"OPER_01\"]\nAge = "
       "\"STARTAGE\"\nCCDate = \"CCDATE\"\n[dates]\nCCDate = \"DD/MM/YYYY\"\n",
       "spell=PROVSPNO method=APC Procedure<-OPER_02,OPER_01 Age<-STARTAGE CCDate<-CCDATE (DD/MM/YYYY) "
       "EPIORDER<-EPIORDER DIAG_10<-DIAG_10 DIAG_2<-DIAG_2 DIAG_01<-DIAG_01 OPER_01<-OPER_01 OPER_02<-OPER_02 "
       "STARTAGE<-STARTAGE CCDATE<-CCDATE"},
      {"the method of every row on the command line over the map's",
       "group = \"APC\"\n[fields]\nSpellId = \"PROVSPNO\"\nDiagnosis = \"DIAG_0*\"\n",
       "spell=PROVSPNO method=NCC Diagnosis<-DIAG_01 EPIORDER<-EPIORDER DIAG_10<-DIAG_10 DIAG_2<-DIAG_2 "
       "DIAG_01<-DIAG_01 "
       "OPER_01<-OPER_01 OPER_02<-OPER_02 Age<-Age STARTAGE<-STARTAGE CCDATE<-CCDATE"},
      {"a mapped column missing, named as the header has it", "[fields]\nSpellId = \"provspno\"\n",
       "the header row has no column \"provspno\" (it has \"PROVSPNO\"), which the column map (map.toml line 2) gives "
       "for SpellId"},
      {"a pattern that matches nothing", "group = \"APC\"\n[fields]\nSpellId = \"PROVSPNO\"\nProcedure = \"OPCS_*\"\n",
       "no column of the header row matches \"OPCS_*\", which the column map (map.toml line 4) gives for Procedure"},
      {"no spell column", "group = \"APC\"\n",
       "the header row has no \"SpellId\" column (and the column map gives none "
       "for SpellId)"},
      {"no method", "[fields]\nSpellId = \"PROVSPNO\"\n",
       "the header row has no \"Group\" column; name the grouping method with --group or with group = in the column "
       "map"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.expected, Layout(c.toml, wide, std::string(c.name).starts_with("the method") ? "NCC" : "")) << c.name;
  }
}

TEST(ColumnMapTest, PatternsAndDateForms) {
  EXPECT_TRUE(ColumnMap::Matches("DIAG_*", "DIAG_01"));
  EXPECT_TRUE(ColumnMap::Matches("DIAG_*", "DIAG_"));
  EXPECT_TRUE(ColumnMap::Matches("*_CODE_*", "OPER_CODE_12"));
  EXPECT_FALSE(ColumnMap::Matches("DIAG_*", "XDIAG_01"));
  EXPECT_FALSE(ColumnMap::Matches("DIAG_*", "diag_01"));

  struct Case {
    const char* form;
    const char* text;
    const char* compact;  // nullptr: not a date of the form
  };
  const Case kCases[] = {
      {"YYYY-MM-DD", "2021-04-01", "20210401"},    {"YYYYMMDD", "20210401", "20210401"},
      {"DD/MM/YYYY", "01/04/2021", "20210401"},    {"DD-MM-YYYY", "01-04-2021", "20210401"},
      {"DD.MM.YYYY", "29.02.2024", "20240229"},    {"DD/MM/YYYY", "29/02/2023", nullptr},
      {"DD/MM/YYYY", "31/04/2021", nullptr},       {"DD/MM/YYYY", "04/13/2021", nullptr},
      {"DD/MM/YYYY", "1/4/2021", nullptr},         {"DD/MM/YYYY", "01-04-2021", nullptr},
      {"YYYY-MM-DD", "2021-04-01 00:00", nullptr}, {"YYYYMMDD", "2021041", nullptr},
      {"YYYYMMDD", "2021-4-1", nullptr},           {"DD/MM/YYYY", "00/04/2021", nullptr},
      {"YYYY-MM-DD", "2000-02-29", "20000229"},    {"YYYY-MM-DD", "1900-02-29", nullptr},
  };
  for (const Case& c : kCases) {
    const std::optional<DateForm> form = DateForm::Named(c.form);
    ASSERT_TRUE(form) << c.form;
    EXPECT_EQ(c.form, form->Name());
    char out[8];
    const bool read = form->ToCompact(c.text, out);
    EXPECT_EQ(c.compact != nullptr, read) << c.form << " " << c.text;
    if (read && c.compact) {
      EXPECT_EQ(c.compact, std::string(out, 8)) << c.form << " " << c.text;
    }
  }
  EXPECT_FALSE(DateForm::Named("MM/DD/YYYY"));
}

TEST(MapSuggestionTest, AHeaderBecomesAMapToCheck) {
  const SchemaInfo schema = Schema();
  struct Case {
    const char* name;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> lines;  // each in the map (a line, or its start), in this order
  };
  const Case kCases[] = {
      {"the usual spellings, wide columns, the method guessed",
       {"PROVSPNO", "EPIORDER", "START_AGE", "SEX", "PROCODE3", "DIAG_4_01", "DIAG_4_02", "OPERTN_4_01", "OPERTN_4_02",
        "WARD"},
       {},
       {"group = \"APC\"                 # guessed from the columns: check it", "[fields]", "SpellId = \"PROVSPNO\"",
        "Id = \"EPIORDER\"", "Age = \"START_AGE\"", "PROCODET = \"PROCODE3\"",
        "Diagnosis = \"DIAG_4_*\"        # DIAG_4_01 to DIAG_4_02, in the order of their numbers",
        "Procedure = \"OPERTN_4_*\"", "# Named as fields already: SEX",
        "# Not mapped (kept in the output, not sent): WARD"}},
      {"a field's name written otherwise, a date form read off the values, the method given",
       {"Spell_Id", "Id", "care_date", "AGE_DAYS"},
       {{"N1", "1", "01/03/2023", "0"}, {"N1", "2", "", "1"}, {"N1", "3", "03/03/2023", "2"}},
       {"group = \"NCC\"", "SpellId = \"Spell_Id\"", "CCDate = \"care_date\"", "Age_days = \"AGE_DAYS\"", "[dates]",
        "CCDate = \"DD/MM/YYYY\"         # as its first values are written"}},
      {"no spell column, dates already in the plug-in's form",
       {"CCDate", "X"},
       {{"20230301", "1"}},
       {"# No column looks like the spell's identifier: add SpellId = \"COLUMN\" below.", "[fields]",
        "# Named as fields already: CCDate"}},
  };
  for (const Case& c : kCases) {
    const std::string map =
        MapSuggestion::Write(c.header, c.rows, schema, std::string(c.name).ends_with("given") ? "NCC" : "", "x.csv");
    size_t at = 0;
    for (const std::string& line : c.lines) {
      const size_t found = map.find(line, at);
      EXPECT_NE(std::string::npos, found) << c.name << ": " << line << "\n" << map;
      if (found != std::string::npos) at = found + line.size();
    }
    EXPECT_EQ(std::string::npos, map.find("[dates]\nCCDate = \"YYYYMMDD\"")) << map;
    ColumnMap parsed;
    std::string error;
    EXPECT_TRUE(parsed.Parse(map, "x.map.toml", error)) << c.name << ": " << error << "\n" << map;
  }
}

}  // namespace
}  // namespace quorvel::host
