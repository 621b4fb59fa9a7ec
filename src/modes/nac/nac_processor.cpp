#include "modes/nac/nac_processor.h"

#include <iterator>
#include <string_view>

#include "record/grouping_record.h"
#include "record/tracer.h"
#include "record/upper_case.h"
#include "refdata/reference_database.h"
#include "rules/procedure_combination.h"
#include "rules/rule_evaluation.h"
#include "steps/step_support.h"

namespace quorvel {
namespace {

constexpr std::string_view kUngroupable = "UZ01Z";
// Protocol text: hosts match it as it stands, "initalised" included.
constexpr const char* kNotPrepared = "NAC Processor has not been initalised";

constexpr FieldName kInputEpisodeFields[] = {"Age", "SEX", "MAINSPEF", "TRETSPEF", "FIRSTATT", "Procedure"};
constexpr FieldName kOutputEpisodeFields[] = {"HRG", "GroupingMethodFlag", "DGVP", "ALT_HRG", "UnbundledHRG"};
constexpr ModeBase::Definition kDefinition = {
    .name = "NAC",
    .description = "Non-Admitted Consultations (NAC)",
    .maxEpisodes = 1,
    .hideSpellOutput = true,
    .published = {.inputEpisode = kInputEpisodeFields, .outputEpisode = kOutputEpisodeFields},
    .notPrepared = kNotPrepared};

// One unbundling group: every rule set is tried in order and reports its invalid procedures.
constexpr const char* kUnbundlingGroup[] = {"Uassess",  "UChem1",   "UChem2", "UDrugs", "URad",
                                            "URadiot1", "URadiot2", "Urehab", "URenal"};
constexpr UnbundlingStep::Tables kUnbundlingTables = {kUnbundlingGroup, nullptr, {}, "Urehab"};
constexpr ProcedureHrgStep::Tables kProcedureTables = {"Core1", "OPCS", "ProcHier"};
constexpr TableName kAssessmentTable{"Core1", "OPCS"};
constexpr TableName kExceptionTable{"Core5", "Default"};
constexpr TableName kAlternativeTable{"Core6", "MAINSPEF"};

// The episode validator's rules: field, validation list, blank allowed.
struct EpisodeRule {
  const char* field;
  const char* list;
  bool blankAllowed;
};
constexpr EpisodeRule kEpisodeRules[] = {
    {"Age", "Age", false},           {"SEX", "SEX", false},           {"MAINSPEF", "MAINSPEF", false},
    {"TRETSPEF", "TRETSPEF", false}, {"FIRSTATT", "FIRSTATT", false}, {"Procedure", "OPCS", true},
};

void SetHrg(FieldSet& episode, std::string_view hrg, std::string_view flag) {
  episode.SetField("HRG", hrg);
  episode.SetField("GroupingMethodFlag", flag);
}

bool IsAssessment(std::string_view code) { return code.starts_with("X62"); }

// An assessment by a team rather than by one professional moves the consultation to "WF02".
bool HasTeamAssessment(const FieldSet::List& procedures) {
  for (const Text& code : procedures) {
    if (code == "X622" || code == "X623") return true;
  }
  return false;
}

// The consultation HRG by attendance type: "1" first face to face, "3" first and "4" follow-up by
// telephone or video; a face-to-face follow-up and anything unrecognised take the "A" split.
std::string_view ConsultationWf(std::string_view attendance, bool team) {
  if (attendance == "3") return team ? "WF02D" : "WF01D";
  if (attendance == "4") return team ? "WF02C" : "WF01C";
  if (attendance == "1") return team ? "WF02B" : "WF01B";
  return team ? "WF02A" : "WF01A";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Preparation

NACProcessor::NACProcessor() : ModeBase(kDefinition) {}

bool NACProcessor::ConsultationTables::Bind(const ReferenceDatabase& referenceData) {
  procHier = referenceData.FindList("ProcHier");
  opcs = referenceData.FindTriggerTable("Core1", "OPCS");
  defaults = referenceData.FindTriggerTable("Core5", "Default");
  return IsBound();
}

bool NACProcessor::Bind(const ReferenceDatabase& referenceData) {
  Bindings& b = bindings;
  // A rule whose validation list the data lacks is left out; the others still apply.
  b.episodeValidator.emplace(referenceData);
  for (const EpisodeRule& rule : kEpisodeRules) b.episodeValidator->AddRule(rule.field, rule.list, rule.blankAllowed);

  const RuleContext& rules = b.ruleContext;
  if (!(b.codeDeletionContext.Bind(referenceData) && b.ruleContext.Bind(referenceData) &&
        b.combinationContext.Bind(b.codeDeletionContext, rules, referenceData) &&
        b.unbundling.Bind(referenceData, rules, b.codeDeletionContext, kUnbundlingTables) &&
        b.palliativeCare.Bind(referenceData, rules, "USPC2", nullptr) &&
        b.procedureHrg.Bind(referenceData, rules, kProcedureTables) && b.consultation.Bind(referenceData))) {
    return false;
  }
  b.alternative = referenceData.FindTriggerTable("Core6", "MAINSPEF");
  return b.alternative != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Grouping

bool NACProcessor::Process(GroupingRecord& record) const {
  if (!IsPrepared()) return RefuseUnprepared(record);
  record.spell.SetValid(false);
  if (record.episodes.empty()) return true;
  bool allValid = true;
  for (FieldSet& episode : record.episodes) allValid = GroupEpisode(episode) && allValid;
  record.spell.SetValid(allValid);
  return true;
}

bool NACProcessor::GroupEpisode(FieldSet& episode) const {
  episode.SetValid(false);
  const bool checked = CheckInput(episode);
  KeepReceivedProcedures(episode);
  CombineProcedures(bindings.combinationContext, episode);
  const bool unbundled = bindings.unbundling.Run(episode);
  bindings.palliativeCare.Run(episode);
  bindings.procedureHrg.Run(episode);
  ConsultationHrg(episode);
  RestoreReceivedProcedures(episode);
  AlternativeHrg(episode);
  return SetValidity(episode, checked && unbundled);
}

bool NACProcessor::SetValidity(FieldSet& episode, bool ok) {
  TraceStep step(episode, "Episode validity");
  if (!ok && episode.tracer) [[unlikely]]
    episode.tracer->Note(episode, "the episode is ungroupable: its input checks or its unbundling failed");
  if (!ok) SetHrg(episode, kUngroupable, "U");
  if (episode.FieldText("HRG") == kUngroupable) episode.SetField("ALT_HRG", "");
  // The episode's own flag reports its errors; an episode that failed without one still makes
  // the record invalid.
  episode.SetValid(episode.errors.empty());
  return ok && episode.valid;
}

// ---------------------------------------------------------------------------------------------
// Episode steps

bool NACProcessor::CheckInput(FieldSet& episode) const {
  if (!bindings.episodeValidator) return false;
  TraceStep step(episode, "Validation");
  episode.GetListField("Diagnosis");
  episode.GetListField("DiagnosisCC");
  ToUpperAscii(episode.GetListField("Procedure"));
  return bindings.episodeValidator->Validate(episode);
}

void NACProcessor::KeepReceivedProcedures(FieldSet& episode) {
  TraceStep step(episode, "Procedures kept");
  episode.GetListField("ProcedureOld") = episode.GetListField("Procedure");
  episode.SetField("EpiDur", "0");
}

void NACProcessor::ConsultationHrg(FieldSet& episode) const {
  if (!bindings.consultation.IsBound() || !bindings.ruleContext.IsBound()) return;
  TraceStep step(episode, "Consultation HRG");
  Tracer* const tracer = episode.tracer;
  if (!episode.errors.empty()) {
    if (tracer) [[unlikely]]
      tracer->Note(episode, "the episode has errors: UZ01Z");
    SetHrg(episode, kUngroupable, "U");
    return;
  }
  const Text* procedureHrgCandidate = episode.FindField("ProcHRG");
  if (procedureHrgCandidate && !procedureHrgCandidate->empty()) {
    if (tracer) [[unlikely]]
      tracer->Note(episode, "the procedure HRG is the HRG");
    SetHrg(episode, *procedureHrgCandidate, "P");
    return;
  }
  if (tracer) [[unlikely]]
    tracer->ConsiderEntry(episode, kExceptionTable, ReferenceDatabase::FindEntry(*bindings.consultation.defaults, "0"),
                          "0");
  if (AssessmentHrg(episode)) return;
  if (GlobalExceptionHrg(episode)) return;
  const bool team = HasTeamAssessment(episode.GetListField("Procedure"));
  if (tracer) [[unlikely]] {
    tracer->Note(episode, team ? "no procedure, assessment or global exception HRG: the consultation HRG by "
                                 "FIRSTATT, in the WF02 column for a team assessment (X622 or X623)"
                               : "no procedure, assessment or global exception HRG: the consultation HRG by "
                                 "FIRSTATT, in the WF01 column (no X622 or X623)");
  }
  SetHrg(episode, ConsultationWf(episode.GetField("FIRSTATT"), team), "O");
}

// The highest-ranked assessment code ("X62...") with an outcome in "Core1" "OPCS" gives the HRG.
bool NACProcessor::AssessmentHrg(FieldSet& episode) const {
  const FieldSet::List& procedures = episode.GetListField("Procedure");
  int32_t best = -1;
  int32_t bestRank = -1;
  for (size_t i = 0; i < procedures.size(); ++i) {
    if (!IsAssessment(procedures[i])) continue;
    const int32_t* rank = ReferenceDatabase::FindCode(*bindings.consultation.procHier, procedures[i]);
    if (rank && *rank >= 0 && *rank > bestRank) {
      bestRank = *rank;
      best = static_cast<int32_t>(i);
    }
  }
  if (Tracer* tracer = episode.tracer) [[unlikely]] {
    tracer->RankedChoice(episode, "assessment", "the highest rank among the X62 codes, the earliest on a tie",
                         "ProcHier", procedures, *bindings.consultation.procHier, best, IsAssessment);
  }
  if (best < 0) return false;
  const Text& code = procedures[static_cast<size_t>(best)];
  const TriggerEntry* entry = ReferenceDatabase::FindEntry(*bindings.consultation.opcs, code);
  if (!entry) return false;
  // Rules that look at the codes after the trigger must see this code, not the dominant one.
  SetTrigger(episode, "Procedure", best);
  const TriggerMatch match =
      LookUpEntry(bindings.ruleContext, episode, entry, kAssessmentTable, code, /*dgvpMode=*/false);
  if (!match) return false;
  SetHrg(episode, match.outcome->hrg, "P");
  return true;
}

bool NACProcessor::GlobalExceptionHrg(FieldSet& episode) const {
  const TriggerMatch match =
      LookUp(bindings.ruleContext, episode, bindings.consultation.defaults, kExceptionTable, "0", /*dgvpMode=*/false);
  if (!match) return false;
  SetHrg(episode, match.outcome->hrg, "G");
  return true;
}

// Grouping blanks the codes it has used; the reply and the alternative HRG see them as received.
void NACProcessor::RestoreReceivedProcedures(FieldSet& episode) {
  TraceStep step(episode, "Procedures restored");
  episode.GetListField("Procedure") = episode.GetListField("ProcedureOld");
}

void NACProcessor::AlternativeHrg(FieldSet& episode) const {
  if (!bindings.alternative || !bindings.ruleContext.IsBound()) return;
  TraceStep step(episode, "Alternative HRG");
  if (episode.errors.empty()) {
    const std::string_view specialty = episode.FieldText("MAINSPEF");
    if (episode.tracer) [[unlikely]]
      episode.tracer->Consider(episode, kAlternativeTable, bindings.alternative, specialty);
    const TriggerMatch match =
        LookUp(bindings.ruleContext, episode, bindings.alternative, kAlternativeTable, specialty, /*dgvpMode=*/false);
    if (match && match.outcome->hrg != kUngroupable) {
      episode.SetField("ALT_HRG", match.outcome->hrg);
      return;
    }
  }
  episode.SetField("ALT_HRG", "");
}

}  // namespace quorvel
