#include "fields/field_attributes.h"

#include <initializer_list>

#include "fields/mode_field_attributes.h"

namespace quorvel {
namespace {

using Pairs = std::initializer_list<std::pair<const char*, const char*>>;

StringMap<AttributeList> Build() {
  StringMap<AttributeList> table;
  // Entering a field again adds to its list.
  auto add = [&table](std::initializer_list<const char*> fields, Pairs pairs) {
    for (const char* field : fields) {
      AttributeList& list = table[field];
      for (const auto& [name, value] : pairs) list.emplace_back(name, value);
    }
  };
  const Pairs required = {{"required", "true"}};
  add({"Id"}, {{"persistOnCopy", "true"}});
  add({"PROCODET"}, {{"default", "XXX"}, {"persistOnCopy", "true"}});
  add({"Diagnosis"}, {{"uppercase", "true"}, {"persistOnCopy", "true"}, {"persistOnCopyLimit", "1"}});
  add({"Procedure"}, {{"uppercase", "true"}});
  add({"Age"}, {{"required", "true"}, {"persistOnCopy", "true"}, {"default", "25"}});
  add({"SEX"}, {{"required", "true"}, {"persistOnCopy", "true"}, {"default", "1"}});
  add({"DISDATE"}, {{"required", "true"}, {"default", "20210410"}, {"persistOnCopy", "true"}, {"date", "true"}});
  add({"MAINSPEF"}, {{"required", "true"}, {"default", "300"}, {"persistOnCopy", "true"}});
  add({"TRETSPEF"}, {{"required", "true"}, {"default", "300"}, {"persistOnCopy", "true"}});
  add({"FIRSTATT"}, {{"required", "true"}, {"default", "1"}});
  add({"ACC_CCUF"}, {{"required", "true"}, {"default", "01"}});
  add({"BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD", "CCL2D", "CCL3D"}, {{"default", "1"}});
  add({"CC_Start_Date", "CC_Discharge_Date"}, {{"default", "20210401"}});
  add({"PCC_CCUF"}, {{"required", "true"}, {"default", "04"}, {"persistOnCopy", "true"}});
  add({"PerWt"}, {{"required", "true"}, {"default", "3.000"}, {"persistOnCopy", "true"}});
  add({"GestLen"}, {{"required", "true"}, {"default", "40"}, {"persistOnCopy", "true"}});
  add({"Age_days"}, {{"required", "true"}, {"default", "0"}, {"incrementOnCopy", "1"}});
  add({"NCC_CCUF"}, {{"required", "true"}, {"default", "13"}, {"persistOnCopy", "true"}});
  add({"CCDate"}, {{"required", "true"}, {"default", "20210401"}, {"incrementOnCopy", "1"}, {"date", "true"}});
  add({"ADMISORC"}, {{"required", "true"}, {"default", "19"}, {"persistOnCopy", "true"}});
  add({"ADMIMETH"}, {{"required", "true"}, {"default", "11"}, {"persistOnCopy", "true"}});
  add({"DISMETH"}, {{"required", "true"}, {"default", "1"}, {"persistOnCopy", "true"}});
  add({"DISDEST"}, {{"required", "true"}, {"default", "19"}, {"persistOnCopy", "true"}});
  add({"CLASSPAT"}, {{"required", "true"}, {"default", "1"}, {"persistOnCopy", "true"}});
  add({"NEOCARE"}, {{"default", "8"}, {"persistOnCopy", "true"}});
  add({"EpiDur"}, {{"required", "true"}, {"default", "0"}, {"persistOnCopy", "true"}});
  add({"CRITICALCAREDAYS", "REHABILITATIONDAYS", "SPCDAYS"}, {{"default", "0"}});
  add({"HBV", "HCV", "HIV"}, {{"default", "UNK"}});
  add({"RenalMod"}, required);
  add({"RenalSite"}, required);
  return table;
}

const StringMap<AttributeList> kTable = Build();

}  // namespace

const AttributeList* FieldAttributes::Find(std::string_view field) { return FindIn(kTable, field); }

const AttributeList* FieldAttributes::ForMode(std::string_view mode, std::string_view field) {
  if (const AttributeList* own = ModeFieldAttributes::Find(mode, field)) return own;
  return Find(field);
}

}  // namespace quorvel
