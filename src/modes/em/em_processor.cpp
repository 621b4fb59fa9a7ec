#include "modes/em/em_processor.h"

#include <string>
#include <string_view>

#include "record/grouping_record.h"
#include "rules/rule_evaluation.h"

namespace quorvel {
namespace {

constexpr std::string_view kInvest = "Invest";
constexpr std::string_view kTreat = "Treat";
constexpr std::string_view kAge = "Age";
constexpr std::string_view kPatientGroup = "AEPatGroup";
constexpr std::string_view kHrg = "HRG";
constexpr std::string_view kUngrouped = "UZ01Z";
// Stand-ins for a missing side of the pair, so an attendance with only one side still groups.
constexpr std::string_view kNoInvestigation = "24";
constexpr std::string_view kNoTreatment = "99";

constexpr const char* kInputEpisodeFields[] = {"Age", "AEPatGroup", "Invest", "Treat"};
constexpr const char* kOutputEpisodeFields[] = {"HRG"};
constexpr ModeBase::Definition kDefinition = {
    .name = "EM",
    .description = "Emergency Medicine (EM)",
    .maxEpisodes = 1,
    .hideSpellOutput = true,
    .published = {.inputEpisode = kInputEpisodeFields, .outputEpisode = kOutputEpisodeFields},
    .notPrepared = nullptr};

// "I <investigation>+T <treatment>", built in a buffer reused across the pairs of one record.
void BuildPairKey(std::string& key, std::string_view investigation, std::string_view treatment) {
  key.assign("I ").append(investigation).append("+T ").append(treatment);
}

}  // namespace

EMProcessor::EMProcessor() : ModeBase(kDefinition) {}

bool EMProcessor::Bind(const ReferenceDatabase& referenceData) {
  Bindings& b = bindings;
  b.pairTable = referenceData.FindTriggerTable("EM", "Combination");
  if (!b.pairTable || !b.ruleContext.Bind(referenceData)) return false;
  b.patientGroupTable = referenceData.FindTriggerTable("EM", "AEPatGroup");
  if (!b.patientGroupTable) return false;
  b.validator.emplace(referenceData.validationLists);
  b.validator->AddRule(kInvest, "Invest", true);
  b.validator->AddRule(kTreat, "Treat", true);
  b.validator->AddRule(kAge, "Age", false);
  b.validator->AddRule(kPatientGroup, "AEPatGroup", true);
  return true;
}

bool EMProcessor::Process(GroupingRecord& record) const {
  bool allGrouped = true;
  for (FieldSet& episode : record.episodes) {
    bool preChecked = PreCheck(episode);
    if (preChecked) {
      SearchPairs(episode);
      ApplyPatientGroup(episode);
    }
    allGrouped = SetVerdict(episode, preChecked) && allGrouped;
  }
  record.spell.SetValid(allGrouped);
  return true;
}

bool EMProcessor::PreCheck(FieldSet& episode) const {
  FieldSet::List& invest = episode.GetListField(kInvest);
  FieldSet::List& treat = episode.GetListField(kTreat);
  if (invest.empty() && treat.empty()) {
    episode.AddError(kInvest, "", 0, kMsgBlank, kSectionEpisode);
    episode.AddError(kTreat, "", 0, kMsgBlank, kSectionEpisode);
  }
  if (invest.empty() && !treat.empty()) invest.emplace_back(kNoInvestigation);
  if (treat.empty() && !invest.empty()) treat.emplace_back(kNoTreatment);
  if (!IsPrepared()) return false;
  return bindings.validator->Validate(episode);
}

void EMProcessor::SearchPairs(FieldSet& episode) const {
  // An HRG the request brought takes part: a pair must sort before it to replace it.
  std::string& hrg = episode.GetField(kHrg);
  if (!bindings.pairTable) return;
  const FieldSet::List& invest = episode.GetListField(kInvest);
  const FieldSet::List& treat = episode.GetListField(kTreat);
  std::string key;
  for (const std::string& investigation : invest) {
    for (const std::string& treatment : treat) {
      BuildPairKey(key, investigation, treatment);
      const TriggerEntry* entry = ReferenceDatabase::FindEntry(*bindings.pairTable, key);
      if (!entry) continue;
      TriggerMatch match = FindOutcome(bindings.ruleContext, episode, *entry, false);
      if (!match) continue;
      // std::string compares as unsigned bytes, so the lowest-sorting HRG wins.
      if (hrg.empty() || match.outcome->hrg < hrg) hrg = match.outcome->hrg;
    }
  }
}

void EMProcessor::ApplyPatientGroup(FieldSet& episode) const {
  if (!bindings.patientGroupTable || !episode.errors.empty()) return;
  std::string& hrg = episode.GetField(kHrg);
  if (hrg.empty()) return;
  const std::string& patientGroup = episode.GetField(kPatientGroup);
  const TriggerEntry* entry = ReferenceDatabase::FindEntry(*bindings.patientGroupTable, patientGroup);
  if (!entry) return;
  TriggerMatch match = FindOutcome(bindings.ruleContext, episode, *entry, false);
  // "UZ01Z" here means the group has no HRG of its own for this attendance.
  if (match && match.outcome->hrg != kUngrouped) hrg = match.outcome->hrg;
}

bool EMProcessor::SetVerdict(FieldSet& episode, bool preChecked) const {
  const std::string* hrg = episode.FindField(kHrg);
  // An attendance that failed its checks never passes on an HRG it arrived with.
  if (preChecked && hrg && !hrg->empty() && episode.errors.empty()) {
    episode.SetValid(true);
    return true;
  }
  episode.SetField(kHrg, kUngrouped);
  return false;
}

}  // namespace quorvel
