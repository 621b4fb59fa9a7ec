#include "modes/renal/renal_processor.h"

#include <string>
#include <string_view>

#include "record/grouping_record.h"
#include "record/tracer.h"
#include "record/upper_case.h"
#include "rules/rule_evaluation.h"

namespace quorvel {
namespace {

constexpr FieldName kRenalMod = "RenalMod";
constexpr FieldName kRenalSite = "RenalSite";
constexpr FieldName kRenalAccess = "RenalAccess";
constexpr FieldName kHbv = "HBV";
constexpr FieldName kHcv = "HCV";
constexpr FieldName kHiv = "HIV";
constexpr FieldName kAge = "Age";
constexpr FieldName kRenalBbv = "RenalBBV";
constexpr FieldName kHrg = "HRG";
constexpr std::string_view kUngrouped = "UZ01Z";
constexpr std::string_view kRenalErrorLabel = "UZ14";
// Protocol text: hosts match it as it stands, "initalised" included.
constexpr const char* kNotPrepared = "Renal Processor has not been initalised";

constexpr FieldName kInputEpisodeFields[] = {"RenalMod", "RenalSite", "RenalAccess", "HBV", "HCV", "HIV", "Age"};
constexpr FieldName kOutputEpisodeFields[] = {"HRG"};
constexpr ModeBase::Definition kDefinition = {
    .name = "NRD",
    .description = "National Renal Dataset (NRD)",
    .maxEpisodes = 1,
    .hideSpellOutput = true,
    .published = {.inputEpisode = kInputEpisodeFields, .outputEpisode = kOutputEpisodeFields},
    .notPrepared = kNotPrepared};

}  // namespace

RenalProcessor::RenalProcessor() : ModeBase(kDefinition) {}

bool RenalProcessor::Bind(const ReferenceDatabase& referenceData) {
  Bindings& b = bindings;
  b.validator.emplace(referenceData);
  b.validator->AddRule(kAge.Name(), "Age", false);
  b.validator->AddRule(kRenalMod.Name(), "RenalMod", false);
  b.validator->AddRule(kRenalSite.Name(), "RenalSite", false);
  b.validator->AddRule(kRenalAccess.Name(), "RenalAccess", true);
  b.validator->AddRule(kHcv.Name(), "RenalBBV", true);
  b.validator->AddRule(kHbv.Name(), "RenalBBV", true);
  b.validator->AddRule(kHiv.Name(), "RenalBBV", true);
  if (!b.ruleContext.Bind(referenceData)) return false;
  b.renalTable = referenceData.FindTriggerTable("Renal", "RenalMod");
  return b.renalTable != nullptr;
}

bool RenalProcessor::Process(GroupingRecord& record) const {
  if (!IsPrepared()) return RefuseUnprepared(record);
  record.spell.SetValid(false);
  // A request without a record has nothing grouped, so its spell stays unsuccessful.
  if (record.episodes.empty()) return true;
  bool allGrouped = true;
  for (FieldSet& episode : record.episodes) {
    episode.SetValid(CheckRecord(episode));
    CollectBloodBorneViruses(episode);
    GroupModality(episode);
    allGrouped = SetVerdict(episode) && allGrouped;
  }
  record.spell.SetValid(allGrouped);
  return true;
}

bool RenalProcessor::SetVerdict(FieldSet& episode) {
  TraceStep step(episode, "Episode validity");
  if (episode.valid) return true;
  episode.SetField(kHrg, kUngrouped);
  return false;
}

bool RenalProcessor::CheckRecord(FieldSet& episode) const {
  if (!bindings.validator) return false;
  TraceStep step(episode, "Validation");
  episode.GetField(kRenalAccess);
  for (FieldName virus : {kHbv, kHcv, kHiv}) ToUpperAscii(episode.GetField(virus));
  return bindings.validator->Validate(episode);
}

void RenalProcessor::CollectBloodBorneViruses(FieldSet& episode) const {
  FieldSet::List& viruses = episode.GetListField(kRenalBbv);
  for (FieldName virus : {kHcv, kHbv, kHiv}) viruses.push_back(episode.GetField(virus));
}

void RenalProcessor::GroupModality(FieldSet& episode) const {
  if (!bindings.renalTable) return;
  TraceStep step(episode, "Modality HRG");
  constexpr TableName kTable{"Renal", "RenalMod"};
  const Text& modality = episode.GetField(kRenalMod);
  const TriggerEntry* entry = ReferenceDatabase::FindEntry(*bindings.renalTable, modality);
  if (episode.tracer) [[unlikely]]
    episode.tracer->ConsiderEntry(episode, kTable, entry, modality);
  if (!entry) return;
  TriggerMatch match = LookUpEntry(bindings.ruleContext, episode, entry, kTable, modality, false);
  if (!match) return;
  const Outcome& outcome = *match.outcome;
  if (!outcome.hrg.empty() && outcome.hrg.front() == 'U') {
    // Other "U" outcomes carry no HRG for the record and are not errors.
    if (outcome.label == kRenalErrorLabel) {
      episode.SetValid(false);
      episode.AddError(kRenalMod.Name(), modality, kMsgUZ14, kSectionEpisode);
    }
    return;
  }
  if (episode.valid) episode.SetField(kHrg, outcome.hrg);
}

}  // namespace quorvel
