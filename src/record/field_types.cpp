#include "record/field_types.h"

namespace quorvel {
namespace {

FieldTypes::Index Build() {
  FieldTypes::Index table;
  for (const char* name : {"UnbundledHRG", "Procedure", "ProcedureOld", "CCAC", "RenalBBV", "Treat", "Invest",
                           "ACCDays", "Diagnosis", "DiagnosisCC", "EpiDurArray", "SSC", "SpellSSC", "BP"}) {
    table.GetOrCreate(name) = kFieldList;
  }
  for (const char* name : {"HRG",
                           "ALT_HRG",
                           "GroupingMethodFlag",
                           "DGVP",
                           "Loopback1",
                           "Loopback2",
                           "Loopback3",
                           "Id",
                           "Age",
                           "SEX",
                           "RenalMod",
                           "RenalSite",
                           "RenalAccess",
                           "HBV",
                           "HCV",
                           "HIV",
                           "MAINSPEF",
                           "TRETSPEF",
                           "FIRSTATT",
                           "AEPatGroup",
                           "ACC_CCUF",
                           "BCSD",
                           "ACSD",
                           "BRSD",
                           "ARSD",
                           "RSD",
                           "NSD",
                           "DSD",
                           "LSD",
                           "CCL2D",
                           "CCL3D",
                           "CC_Start_Date",
                           "CC_Discharge_Date",
                           "Calc_CC_Days",
                           "Flag",
                           "PCC_CCUF",
                           "PerWt",
                           "PerWtBand",
                           "GestLen",
                           "Age_days",
                           "NCC_CCUF",
                           "CCDate",
                           "DISDATE",
                           "EpiCount",
                           "ADMISORC",
                           "ADMIMETH",
                           "CLASSPAT",
                           "CRITICALCAREDAYS",
                           "DISDEST",
                           "DISMETH",
                           "EpiDur",
                           "REHABILITATIONDAYS",
                           "NEOCARE",
                           "PBC",
                           "SPCDAYS",
                           "SpellReportFlag",
                           "PDiag",
                           "SDiag",
                           "AgeType",
                           "AdmiType",
                           "AdmiTypeNE",
                           "PSSCLASSPAT",
                           "PSSAge",
                           "PROCODET",
                           "ReportingEpiDur",
                           "Trimpoint",
                           "ExcessBeddays",
                           "SpellReportingEpiDur",
                           "SpellTrimpoint",
                           "SpellExcessBeddays",
                           "EpiDurV",
                           "EpiDurValue",
                           "SpellEpiDurValue"}) {
    table.GetOrCreate(name) = kFieldSingle;
  }
  return table;
}

// The reply writer, the rule engine and the validators ask for a type on nearly every field they
// touch: a field index answers in one probe.
const FieldTypes::Index kTable = Build();

}  // namespace

int32_t FieldTypes::Get(std::string_view name) {
  const int32_t* type = kTable.Find(name);
  return type ? *type : kFieldUntyped;
}

const FieldTypes::Index& FieldTypes::Table() { return kTable; }

}  // namespace quorvel
