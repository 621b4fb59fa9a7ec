#include "modes/renal/renal_processor.h"

#include <string>
#include <string_view>

#include "record/grouping_record.h"
#include "record/upper_case.h"
#include "rules/rule_evaluation.h"

namespace quorvel {
namespace {

constexpr std::string_view kRenalMod = "RenalMod";
constexpr std::string_view kRenalSite = "RenalSite";
constexpr std::string_view kRenalAccess = "RenalAccess";
constexpr std::string_view kHbv = "HBV";
constexpr std::string_view kHcv = "HCV";
constexpr std::string_view kHiv = "HIV";
constexpr std::string_view kAge = "Age";
constexpr std::string_view kRenalBbv = "RenalBBV";
constexpr std::string_view kHrg = "HRG";
constexpr std::string_view kUngrouped = "UZ01Z";
constexpr std::string_view kRenalErrorLabel = "UZ14";
constexpr const char* kNotInitialised = "Renal Processor has not been initalised";

}  // namespace

void RenalProcessor::Reset() {
  database = nullptr;
  renalTable = nullptr;
  validator.reset();
  ruleContext = RuleContext{};
  outputSpellFields.clear();
  outputEpisodeFields.clear();
  inputSpellFields.clear();
  inputEpisodeFields.clear();
}

bool RenalProcessor::Prepare(const ReferenceDatabase& referenceData) {
  Reset();
  database = &referenceData;
  validator.emplace(referenceData.validationLists);
  validator->AddRule(kAge, "Age", false);
  validator->AddRule(kRenalMod, "RenalMod", false);
  validator->AddRule(kRenalSite, "RenalSite", false);
  validator->AddRule(kRenalAccess, "RenalAccess", true);
  validator->AddRule(kHcv, "RenalBBV", true);
  validator->AddRule(kHbv, "RenalBBV", true);
  validator->AddRule(kHiv, "RenalBBV", true);
  if (!ruleContext.Bind(referenceData)) return false;
  renalTable = referenceData.FindTriggerTable("Renal", "RenalMod");
  if (!renalTable) return false;
  inputEpisodeFields = {std::string(kRenalMod), std::string(kRenalSite), std::string(kRenalAccess),
                        std::string(kHbv),      std::string(kHcv),       std::string(kHiv),
                        std::string(kAge)};
  outputEpisodeFields = {std::string(kHrg)};
  return true;
}

bool RenalProcessor::Process(GroupingRecord& record) const {
  record.spell.SetValid(false);
  if (!renalTable) {
    record.spell.AddError("PLUGIN", kNotInitialised, kMsgFreeText, kSectionEpisode);
    return false;
  }
  // A request without a record has nothing grouped, so its spell stays unsuccessful.
  if (record.episodes.empty()) return true;
  bool allGrouped = true;
  for (FieldSet& episode : record.episodes) {
    episode.SetValid(CheckRecord(episode));
    CollectBloodBorneViruses(episode);
    GroupModality(episode);
    if (!episode.valid) {
      episode.SetField(kHrg, kUngrouped);
      allGrouped = false;
    }
  }
  record.spell.SetValid(allGrouped);
  return true;
}

bool RenalProcessor::CheckRecord(FieldSet& episode) const {
  if (!validator) return false;
  episode.GetField(kRenalAccess);
  for (std::string_view virus : {kHbv, kHcv, kHiv}) ToUpperAscii(episode.GetField(virus));
  return validator->Validate(episode);
}

void RenalProcessor::CollectBloodBorneViruses(FieldSet& episode) const {
  FieldSet::List& viruses = episode.GetListField(kRenalBbv);
  for (std::string_view virus : {kHcv, kHbv, kHiv}) viruses.push_back(episode.GetField(virus));
}

void RenalProcessor::GroupModality(FieldSet& episode) const {
  if (!renalTable) return;
  const std::string& modality = episode.GetField(kRenalMod);
  const TriggerEntry* entry = ReferenceDatabase::FindEntry(*renalTable, modality);
  if (!entry) return;
  TriggerMatch match = FindOutcome(ruleContext, episode, *entry, false);
  if (!match) return;
  const Outcome& outcome = *match.outcome;
  if (!outcome.hrg.empty() && outcome.hrg.front() == 'U') {
    // Other "U" outcomes carry no HRG for the record and are not errors.
    if (outcome.label == kRenalErrorLabel) {
      episode.SetValid(false);
      episode.AddError(kRenalMod, modality, kMsgUZ14, kSectionEpisode);
    }
    return;
  }
  if (episode.valid) episode.SetField(kHrg, outcome.hrg);
}

}  // namespace quorvel
