#include "modes/criticalcare/acc_processor.h"

#include <string>
#include <string_view>

#include "modes/criticalcare/calendar_date.h"
#include "record/grouping_record.h"
#include "record/leading_integer.h"
#include "record/tracer.h"
#include "rules/rule_evaluation.h"

namespace quorvel {
namespace {

constexpr const char* kNotPrepared = "ACC Processor has not been initialised";

constexpr FieldName kInputEpisodeFields[] = {
    "ACC_CCUF",         "BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD", "CCL2D", "CCL3D", "CC_Start_Date",
    "CC_Discharge_Date"};
constexpr FieldName kOutputEpisodeFields[] = {"HRG", "Calc_CC_Days", "Flag"};
constexpr ModeBase::Definition kDefinition = {
    .name = "ACC",
    .description = "Adult Critical Care (ACC)",
    .maxEpisodes = 1,
    .hideSpellOutput = true,
    .published = {.inputEpisode = kInputEpisodeFields, .outputEpisode = kOutputEpisodeFields},
    .notPrepared = kNotPrepared};

// In the order the "ACCDays" list and the rules over it expect.
constexpr FieldName kDayCounts[] = {"BCSD", "ACSD", "BRSD", "ARSD", "RSD", "NSD", "DSD", "LSD", "CCL2D", "CCL3D"};

}  // namespace

ACCProcessor::ACCProcessor() : ModeBase(kDefinition) {}

bool ACCProcessor::Bind(const ReferenceDatabase& referenceData) {
  // A rule whose validation list the data lacks is left out; the others still apply.
  EpisodeValidator& rules = bindings.validator.emplace(referenceData);
  rules.AddRule("ACC_CCUF", "ACC_CCUF", false);
  rules.AddRule("BCSD", "ACCDays", true);
  rules.AddRule("ACSD", "ACCDays", true);
  rules.AddRule("BRSD", "ACCDays", true, "0");
  rules.AddRule("ARSD", "ACCDays", true, "0");
  rules.AddRule("RSD", "ACCDays", true);
  rules.AddRule("NSD", "ACCDays", true);
  rules.AddRule("DSD", "ACCDays", true);
  rules.AddRule("LSD", "ACCDays", true);
  rules.AddRule("CCL2D", "ACCDays", true, "0");
  rules.AddRule("CCL3D", "ACCDays", true, "0");

  if (!bindings.ruleContext.Bind(referenceData)) return false;
  bindings.acc1 = referenceData.FindTriggerTable("ACC1", "ACC_CCUF");
  return bindings.acc1 != nullptr;
}

bool ACCProcessor::Process(GroupingRecord& record) const {
  // Without its tables the mode cannot group; answering success without an HRG would hide that.
  if (!IsPrepared()) return RefuseUnprepared(record);
  bool allGrouped = true;
  for (FieldSet& episode : record.episodes) {
    Validate(episode);
    BuildDays(episode);
    GroupUnitFunction(episode);
    CountCriticalCareDays(episode);
    allGrouped = SetVerdict(episode) && allGrouped;
  }
  record.spell.SetValid(allGrouped);
  return true;
}

void ACCProcessor::Validate(FieldSet& episode) const {
  TraceStep step(episode, "Validation");
  bindings.validator->Validate(episode);  // the errors decide the verdict, not the validator's answer
}

bool ACCProcessor::SetVerdict(FieldSet& episode) {
  TraceStep step(episode, "Episode validity");
  if (!episode.errors.empty()) {
    episode.SetField("HRG", "UZ01Z");
    return false;
  }
  episode.SetValid(true);
  return true;
}

void ACCProcessor::BuildDays(FieldSet& episode) {
  FieldSet::List& days = episode.GetListField("ACCDays");
  for (FieldName name : kDayCounts) days.emplace_back(episode.FieldText(name));
}

void ACCProcessor::GroupUnitFunction(FieldSet& episode) const {
  if (!bindings.ruleContext.IsBound() || !bindings.acc1) return;
  TraceStep step(episode, "Unit function");
  constexpr TableName kTable{"ACC1", "ACC_CCUF"};
  const std::string_view unitFunction = episode.FieldText("ACC_CCUF");
  const TriggerEntry* entry = ReferenceDatabase::FindEntry(*bindings.acc1, unitFunction);
  if (episode.tracer) [[unlikely]]
    episode.tracer->ConsiderEntry(episode, kTable, entry, unitFunction);
  if (!entry) return;
  TriggerMatch match = LookUpEntry(bindings.ruleContext, episode, entry, kTable, unitFunction, true);
  if (!match) return;
  episode.SetField("HRG", match.outcome->hrg);
  if (match.outcome->label == "UZ13") {
    episode.AddError("ACC_CCUF", episode.FieldText("ACC_CCUF"), kMsgUZ13, kSectionEpisode);
  }
}

void ACCProcessor::CountCriticalCareDays(FieldSet& episode) {
  TraceStep step(episode, "Critical care days");
  // Both the start and the discharge day count. A period whose length cannot be known, because a
  // date is missing, unreadable or impossible or the discharge comes first, is -1 and flagged.
  int64_t length = -1;
  const Text* start = episode.FindField("CC_Start_Date");
  const Text* discharge = episode.FindField("CC_Discharge_Date");
  if (start && !start->empty() && discharge && !discharge->empty()) {
    std::optional<int64_t> difference = CalendarDate::DaysBetween(*start, *discharge);
    if (difference && *difference >= 0) length = *difference + 1;
  }
  auto days = [&episode](FieldName name) -> int64_t {
    return LeadingInteger::ReadClampedOrZero(episode.GetField(name));
  };
  int64_t levelDays = days("CCL2D") + days("CCL3D");
  int64_t respiratoryDays = days("BRSD") + days("ARSD");
  if (length < 0 || levelDays > length || respiratoryDays > length || respiratoryDays > levelDays) {
    episode.SetField("Flag", "F");
  }
  episode.SetField("Calc_CC_Days", std::to_string(length));
}

}  // namespace quorvel
