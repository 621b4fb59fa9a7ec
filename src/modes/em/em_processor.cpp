#include "modes/em/em_processor.h"

#include <string>
#include <string_view>

#include "record/grouping_record.h"
#include "record/tracer.h"
#include "rules/rule_evaluation.h"

namespace quorvel {
namespace {

constexpr FieldName kInvest = "Invest";
constexpr FieldName kTreat = "Treat";
constexpr FieldName kAge = "Age";
constexpr FieldName kPatientGroup = "AEPatGroup";
constexpr FieldName kHrg = "HRG";
constexpr std::string_view kUngrouped = "UZ01Z";
// Stand-ins for a missing side of the pair, so an attendance with only one side still groups.
constexpr std::string_view kNoInvestigation = "24";
constexpr std::string_view kNoTreatment = "99";
constexpr TableName kPairTable{"EM", "Combination"};
constexpr TableName kPatientGroupTable{"EM", "AEPatGroup"};

constexpr FieldName kInputEpisodeFields[] = {"Age", "AEPatGroup", "Invest", "Treat"};
constexpr FieldName kOutputEpisodeFields[] = {"HRG"};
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
  b.validator.emplace(referenceData);
  b.validator->AddRule(kInvest.Name(), "Invest", true);
  b.validator->AddRule(kTreat.Name(), "Treat", true);
  b.validator->AddRule(kAge.Name(), "Age", false);
  b.validator->AddRule(kPatientGroup.Name(), "AEPatGroup", true);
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
  TraceStep step(episode, "Validation");
  FieldSet::List& invest = episode.GetListField(kInvest);
  FieldSet::List& treat = episode.GetListField(kTreat);
  if (invest.empty() && treat.empty()) {
    episode.AddError(kInvest.Name(), "", 0, kMsgBlank, kSectionEpisode);
    episode.AddError(kTreat.Name(), "", 0, kMsgBlank, kSectionEpisode);
  }
  if (invest.empty() && !treat.empty()) invest.emplace_back(kNoInvestigation);
  if (treat.empty() && !invest.empty()) treat.emplace_back(kNoTreatment);
  if (!IsPrepared()) return false;
  return bindings.validator->Validate(episode);
}

void EMProcessor::SearchPairs(FieldSet& episode) const {
  TraceStep step(episode, "Pair search");
  // An HRG the request brought takes part: a pair must sort before it to replace it.
  Text& hrg = episode.GetField(kHrg);
  if (!bindings.pairTable) return;
  const FieldSet::List& invest = episode.GetListField(kInvest);
  const FieldSet::List& treat = episode.GetListField(kTreat);
  Tracer* const tracer = episode.tracer;
  // Traced only: the pairs found and their HRGs, and the pair that won among those not kept.
  std::vector<std::pair<std::string, std::string>> found;
  std::pair<std::string, std::string> winner;
  std::string key;
  for (const Text& investigation : invest) {
    for (const Text& treatment : treat) {
      BuildPairKey(key, investigation, treatment);
      const TriggerEntry* entry = ReferenceDatabase::FindEntry(*bindings.pairTable, key);
      // A pair the table lacks says nothing worth a trace.
      if (!entry) continue;
      if (tracer) [[unlikely]]
        tracer->ConsiderEntry(episode, kPairTable, entry, key);
      TriggerMatch match = LookUpEntry(bindings.ruleContext, episode, entry, kPairTable, key, false);
      if (!match) continue;
      const bool lower = hrg.empty() || match.outcome->hrg < hrg;
      if (tracer) [[unlikely]] {
        tracer->Guarded([&] {
          // The first pairs are shown, and the one that won wherever it came.
          if (found.size() < Tracer::kMaxListElements) {
            found.emplace_back(key, match.outcome->hrg);
          } else if (lower) {
            winner = {key, std::string(match.outcome->hrg)};
          }
        });
      }
      // std::string compares as unsigned bytes, so the lowest-sorting HRG wins.
      if (lower) hrg = match.outcome->hrg;
    }
  }
  if (tracer && !found.empty()) [[unlikely]] {
    if (!winner.first.empty() && winner.second == hrg.View()) tracer->Guarded([&] { found.push_back(winner); });
    TracePairChoice(episode, found, hrg);
  }
}

void EMProcessor::TracePairChoice(const FieldSet& episode,
                                  const std::vector<std::pair<std::string, std::string>>& found, std::string_view hrg) {
  Tracer& tracer = *episode.tracer;
  std::vector<Tracer::Candidate> candidates;
  int64_t chosen = -1;
  tracer.Guarded([&] {
    for (const auto& [pair, pairHrg] : found) {
      if (pairHrg == hrg && chosen < 0) chosen = static_cast<int64_t>(candidates.size());
      candidates.push_back(Tracer::Candidate{.code = pair, .hrg = pairHrg});
    }
  });
  tracer.Choice(episode, "HRG", "the lowest-sorting HRG of the pairs (and of an HRG the request brought)", "",
                candidates, chosen);
}

void EMProcessor::ApplyPatientGroup(FieldSet& episode) const {
  if (!bindings.patientGroupTable || !episode.errors.empty()) return;
  TraceStep step(episode, "Patient group");
  Text& hrg = episode.GetField(kHrg);
  if (hrg.empty()) return;
  const Text& patientGroup = episode.GetField(kPatientGroup);
  const TriggerEntry* entry = ReferenceDatabase::FindEntry(*bindings.patientGroupTable, patientGroup);
  if (!entry) return;
  if (episode.tracer) [[unlikely]]
    episode.tracer->ConsiderEntry(episode, kPatientGroupTable, entry, patientGroup);
  TriggerMatch match = LookUpEntry(bindings.ruleContext, episode, entry, kPatientGroupTable, patientGroup, false);
  // "UZ01Z" here means the group has no HRG of its own for this attendance.
  if (match && match.outcome->hrg != kUngrouped) hrg = match.outcome->hrg;
}

bool EMProcessor::SetVerdict(FieldSet& episode, bool preChecked) const {
  TraceStep step(episode, "Episode validity");
  const Text* hrg = episode.FindField(kHrg);
  // An attendance that failed its checks never passes on an HRG it arrived with.
  if (preChecked && hrg && !hrg->empty() && episode.errors.empty()) {
    episode.SetValid(true);
    return true;
  }
  episode.SetField(kHrg, kUngrouped);
  return false;
}

}  // namespace quorvel
