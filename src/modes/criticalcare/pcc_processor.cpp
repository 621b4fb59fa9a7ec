#include "modes/criticalcare/pcc_processor.h"

#include <string>

#include "modes/criticalcare/day_of_care.h"
#include "record/grouping_record.h"
#include "record/tracer.h"
#include "record/upper_case.h"
#include "rules/rule_evaluation.h"

namespace quorvel {
namespace {

constexpr const char* kNotPrepared = "PCC Processor has not been initialised";

constexpr FieldName kInputEpisodeFields[] = {"PROCODET", "CCDate", "DISDATE",   "DISMETH",
                                             "PCC_CCUF", "CCAC",   "Procedure", "Diagnosis"};
constexpr FieldName kOutputEpisodeFields[] = {"HRG"};
constexpr ModeBase::Definition kDefinition = {
    .name = "PCC",
    .description = "Paediatric Critical Care (PCC)",
    .maxEpisodes = 99,
    .hideSpellOutput = true,
    .published = {.inputEpisode = kInputEpisodeFields, .outputEpisode = kOutputEpisodeFields},
    .notPrepared = kNotPrepared};

// Days of a stay that may keep the code "13"; later "13" codes are blanked.
constexpr int32_t kDaysKeeping13 = 7;
// The HRG of the days that count towards a long stay, and the day of an unbroken run from which
// they are recoded.
constexpr std::string_view kLongStayHrg = "XB06Z";
constexpr int32_t kLongStayDay = 91;
constexpr TableName kDayTable{"PCC1", "CCAC"};
constexpr TableName kRefinementTable{"PCC2", "HRG6"};

}  // namespace

PCCProcessor::PCCProcessor() : ModeBase(kDefinition) {}

bool PCCProcessor::Bind(const ReferenceDatabase& referenceData) {
  Bindings& b = bindings;
  // A rule whose validation list the data lacks is left out; the others still apply.
  EpisodeValidator& rules = b.validator.emplace(referenceData);
  rules.AddRule("PCC_CCUF", "PCC_CCUF", false);
  rules.AddRule("CCAC", "CCAC", true);
  rules.AddRule("DISMETH", "DISMETH", false);
  rules.AddRule("Diagnosis", "ICD", true);
  rules.AddRule("Procedure", "OPCS", true);

  if (!b.ruleContext.Bind(referenceData)) return false;
  b.pccHier = referenceData.FindList("PCCHier");
  if (!b.pccHier) return false;
  b.pcc1 = referenceData.FindTriggerTable("PCC1", "CCAC");
  if (!b.pcc1) return false;
  b.pcc2 = referenceData.FindTriggerTable("PCC2", "HRG6");
  return b.pcc2 != nullptr;
}

bool PCCProcessor::Process(GroupingRecord& record) const {
  // Without its tables the mode cannot group; answering success without an HRG would hide that.
  if (!IsPrepared()) return RefuseUnprepared(record);
  StayCounters counters;
  bool allGrouped = true;
  for (FieldSet& day : record.episodes) {
    bool valid = CheckDay(day);
    LimitCode13(day, counters.daysKeeping13);
    RecodeDeathOffDischargeDay(day);
    if (valid) GroupDay(day, counters);
    allGrouped = SetVerdict(day) && allGrouped;
  }
  record.spell.SetValid(allGrouped);
  return true;
}

bool PCCProcessor::SetVerdict(FieldSet& day) {
  TraceStep step(day, "Day validity");
  if (!day.errors.empty()) {
    day.SetField("HRG", "UZ01Z");
    return false;
  }
  day.SetValid(true);
  return true;
}

bool PCCProcessor::CheckDay(FieldSet& day) const {
  if (!bindings.validator) return false;
  TraceStep step(day, "Validation");
  bool datesValid = DayOfCare::CheckDate(day, "CCDate");
  datesValid = DayOfCare::CheckDate(day, "DISDATE") && datesValid;
  ToUpperAscii(day.GetListField("Diagnosis"));
  ToUpperAscii(day.GetListField("Procedure"));
  return bindings.validator->Validate(day) && datesValid;
}

void PCCProcessor::LimitCode13(FieldSet& day, int32_t& daysKeeping13) {
  TraceStep step(day, "Code 13 limit");
  Tracer* const tracer = day.tracer;
  // Valid or not, every day that carries a "13" uses up one of the days allowed to keep it.
  FieldSet::List& codes = day.GetListField("CCAC");
  bool kept = false;
  bool anyCode = false;
  if (tracer) [[unlikely]]
    tracer->BeginBlank(&day, "CCAC", -1);
  for (size_t i = 0; i < codes.size(); ++i) {
    Text& code = codes[i];
    if (code == "13") {
      if (daysKeeping13 < kDaysKeeping13) {
        kept = true;
      } else {
        if (tracer) [[unlikely]]
          tracer->BlankedCode(static_cast<int64_t>(i), code);
        code.clear();
      }
    }
    anyCode = anyCode || !code.empty();
  }
  if (tracer) [[unlikely]] {
    tracer->EndBlank();
    if (kept) tracer->Note(day, "this day keeps its code 13: one of the first 7 days of the stay that carry it");
    if (!anyCode) tracer->Note(day, "no code on the day: 99 appended to CCAC");
  }
  if (kept) ++daysKeeping13;
  if (!anyCode) codes.emplace_back("99");
}

void PCCProcessor::RecodeDeathOffDischargeDay(FieldSet& day) {
  // A death belongs to the day of discharge only; on the other days of the stay it is "not known".
  TraceStep step(day, "Discharge method");
  Text& method = day.GetField("DISMETH");
  const Text& discharge = day.GetField("DISDATE");
  const Text& date = day.GetField("CCDate");
  if (method == "4" && discharge != date) {
    if (day.tracer) [[unlikely]]
      day.tracer->Note(day, "DISMETH 4 becomes 9: this day is not the day of discharge");
    method = "9";
  }
}

void PCCProcessor::GroupDay(FieldSet& day, StayCounters& counters) const {
  if (!IsPrepared()) return;
  std::optional<size_t> dominant = ChooseDominantCode(day);
  if (!dominant) return;  // neither extends nor breaks a long-stay run
  DeriveHrg(day, *dominant);
  ApplyLongStay(day, "52", "57", counters.run52);
  ApplyLongStay(day, "53", "58", counters.run53);
}

std::optional<size_t> PCCProcessor::ChooseDominantCode(FieldSet& day) const {
  TraceStep step(day, "Dominant code");
  const FieldSet::List& codes = day.GetListField("CCAC");
  std::optional<size_t> dominant = DayOfCare::FindDominantCode(codes, *bindings.pccHier, 0);
  if (day.tracer) [[unlikely]] {
    day.tracer->RankedChoice(day, "dominant code", "the highest rank of 1 or more, the earliest on a tie", "PCCHier",
                             codes, *bindings.pccHier, dominant ? static_cast<int64_t>(*dominant) : -1);
  }
  if (dominant) day.SetField("DomCC", codes[*dominant]);
  return dominant;
}

void PCCProcessor::DeriveHrg(FieldSet& day, size_t dominant) const {
  TraceStep step(day, "Day HRG");
  if (day.tracer) [[unlikely]]
    day.tracer->ConsiderAll(day, kDayTable, bindings.pcc1, day.FindListField("CCAC"));
  // Rules that look next to the trigger read the procedures at the position of the dominant code.
  day.SetField(kGateTriggerPos, std::to_string(dominant));
  day.SetField(kGateTriggerField, "Procedure");
  TriggerMatch match = LookUp(bindings.ruleContext, day, bindings.pcc1, kDayTable, day.FieldText("DomCC"), true);
  if (!match) return;
  const Text& hrg = match.outcome->hrg;
  day.SetField("HRG", hrg);
  TriggerMatch refined =
      LookUp(bindings.ruleContext, day, bindings.pcc2, kRefinementTable, std::string_view(hrg).substr(0, 4), true);
  if (refined) day.SetField("HRG", refined.outcome->hrg);
}

void PCCProcessor::ApplyLongStay(FieldSet& day, std::string_view code, std::string_view replacement,
                                 int32_t& run) const {
  TraceStep step(day, "Long stay");
  if (day.FieldText("HRG") != kLongStayHrg || day.FieldText("DomCC") != code) {
    run = 0;
    return;
  }
  if (++run < kLongStayDay) return;
  if (day.tracer) [[unlikely]] {
    day.tracer->Guarded([&] {
      day.tracer->Note(day, "day " + std::to_string(run) + " of an unbroken run grouped " + std::string(kLongStayHrg) +
                                " on code " + std::string(code) + ": every " + std::string(code) + " becomes " +
                                std::string(replacement) + " and the day is grouped again");
    });
  }
  for (Text& c : day.GetListField("CCAC")) {
    if (c == code) c.assign(replacement);
  }
  if (std::optional<size_t> dominant = ChooseDominantCode(day)) DeriveHrg(day, *dominant);
}

}  // namespace quorvel
