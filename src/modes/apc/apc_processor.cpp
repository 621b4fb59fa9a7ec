#include "modes/apc/apc_processor.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string_view>
#include <utility>

#include "record/grouping_record.h"
#include "record/tracer.h"
#include "record/upper_case.h"
#include "refdata/reference_database.h"
#include "rules/procedure_combination.h"
#include "steps/step_support.h"

namespace quorvel {
namespace {

constexpr std::string_view kUngroupable = "UZ01Z";

constexpr FieldName kInputEpisodeFields[] = {
    "PROCODET", "Age",      "SEX",     "CLASSPAT", "ADMISORC",  "ADMIMETH",  "DISDEST",          "DISMETH",
    "EpiDur",   "MAINSPEF", "NEOCARE", "TRETSPEF", "Diagnosis", "Procedure", "CRITICALCAREDAYS", "REHABILITATIONDAYS",
    "SPCDAYS"};
constexpr FieldName kOutputSpellFields[] = {"HRG",   "GroupingMethodFlag", "DGVP",     "PDiag",
                                            "SDiag", "EpiCount",           "EpiDur",   "CRITICALCAREDAYS",
                                            "PBC",   "UnbundledHRG",       "SpellSSC", "BP"};
constexpr FieldName kOutputEpisodeFields[] = {"HRG",    "GroupingMethodFlag", "DGVP",         "PBC",
                                              "EpiDur", "SpellReportFlag",    "UnbundledHRG", "SSC"};
constexpr ModeBase::Definition kDefinition = {.name = "APC",
                                              .description = "Admitted Patient Care (APC)",
                                              .maxEpisodes = 87,
                                              .hideSpellOutput = false,
                                              .published = {.inputEpisode = kInputEpisodeFields,
                                                            .outputSpell = kOutputSpellFields,
                                                            .outputEpisode = kOutputEpisodeFields},
                                              .notPrepared = nullptr};

// The unbundling groups, in the order they are tried, with the treatment specialty table between
// them.
constexpr const char* kUnbundlingGroupA[] = {"Uassess", "UChem1", "UChem2", "UDrugs", "URad"};
constexpr const char* kUnbundlingGroupB[] = {"URadiot1", "URadiot2", "Urehab", "URenal"};
constexpr UnbundlingStep::Tables kUnbundlingTables = {kUnbundlingGroupA, "UNPCC", kUnbundlingGroupB, "Urehab"};
constexpr ProcedureHrgStep::Tables kProcedureTables = {"Core1", "OPCS", "ProcHier"};

// The episode validator's rules: field, validation list, blank allowed, replacement, marker field.
struct EpisodeRule {
  const char* field;
  const char* list;
  bool blankAllowed;
  const char* replacement;
  const char* markerField;
};
constexpr EpisodeRule kEpisodeRules[] = {
    {"Age", "Age", false, "0", ""},
    {"SEX", "SEX", false, "", ""},
    {"ADMISORC", "ADMISORC", false, "", ""},
    {"ADMIMETH", "ADMIMETH", false, "", ""},
    {"DISDEST", "DISDEST", false, "", ""},
    {"DISMETH", "DISMETH", false, "", ""},
    {"MAINSPEF", "MAINSPEF", false, "", ""},
    {"TRETSPEF", "TRETSPEF", false, "", ""},
    {"NEOCARE", "NEOCARE", true, "", ""},
    {"Diagnosis", "ICD", true, "", ""},
    {"Procedure", "OPCS", true, "", ""},
    {"EpiDur", "EpiDur", false, "0", "EpiDurV"},
    {"CLASSPAT", "CLASSPAT", false, "", ""},
    {"CRITICALCAREDAYS", "EpiDur", true, "0", ""},
    {"REHABILITATIONDAYS", "EpiDur", true, "0", ""},
    {"SPCDAYS", "EpiDur", true, "0", ""},
    {"Id", "EPIORDER", true, "", ""},
    {"PROCODET", "", false, "", ""},
};

// Fields that must agree in every episode of a spell.
constexpr const char* kConstantFields[] = {"SEX", "CLASSPAT", "ADMIMETH", "ADMISORC"};

// Primary diagnosis and procedure coding errors belong to the episodes: a spell does not repeat them.
constexpr std::array<std::string_view, 6> kEpisodeCodingMessages = {
    "UZ01 - Invalid Primary Diagnosis",
    "UZ02 - Poorly Coded Primary Diagnosis",
    "UZ03 - Diagnosis Conflicts with Age",
    "UZ04 - Diagnosis Conflicts with Anatomical Site",
    "UZ05 - Invalid procedure for Casemix grouping purposes",
    "UZ06 - Poorly coded procedure for Casemix grouping purposes",
};

// A spell's dominant procedure must be at least this high in "ProcHier" to choose its episode.
constexpr int32_t kChoosingProcedureRank = 3;
// A diagnosis threshold no rank reaches: the episode is already chosen.
constexpr int32_t kChosenThreshold = 9999;

void CopyField(const FieldSet& from, FieldName name, FieldSet& to) { to.GetField(name).assign(from.FieldText(name)); }

void SetUngroupable(FieldSet& fieldSet) {
  fieldSet.SetField("HRG", kUngroupable);
  fieldSet.SetField("GroupingMethodFlag", "U");
}

bool IsUngroupable(const FieldSet& fieldSet) { return fieldSet.FieldText("HRG") == kUngroupable; }

// "PDiag" and "SDiag" from the first two of diagnoses, unless the spell has them already.
void SetPrincipalDiagnoses(const FieldSet::List* diagnoses, FieldSet& spell) {
  if (!diagnoses || diagnoses->empty()) return;
  if (!spell.FindField("PDiag")) spell.SetField("PDiag", (*diagnoses)[0]);
  if (diagnoses->size() >= 2 && !spell.FindField("SDiag")) spell.SetField("SDiag", (*diagnoses)[1]);
}

// "SpellSSC" is the spell's "SSC", empty when it has none: a "SpellSSC" the request brought is
// replaced either way.
void CopySpellSSC(FieldSet& spell) {
  const FieldSet::List* ssc = spell.FindListField("SSC");
  FieldSet::List& spellSsc = spell.GetListField("SpellSSC");
  if (ssc) {
    spellSsc = *ssc;
  } else {
    spellSsc.clear();
  }
}

// "EpiCount" is the number of episodes unless the request gave one.
void CountEpisodes(FieldSet& spell, size_t episodes) {
  if (!spell.FindField("EpiCount")) SetNumber(spell, "EpiCount", static_cast<int64_t>(episodes));
}

// The class and age the patient was admitted with, as the spell reports them.
void CopyPatientAtAdmission(const FieldSet& from, FieldSet& to) {
  to.GetField("PSSCLASSPAT").assign(from.FieldText("CLASSPAT"));
  to.GetField("PSSAge").assign(from.FieldText("Age"));
}

// Sets field to daysText, the text of days; a same-day ordinary admission is reported as one day.
void SetReportingDuration(FieldSet& fieldSet, FieldName field, int64_t days, std::string_view daysText) {
  const bool sameDayAdmission = days == 0 && fieldSet.FieldText("CLASSPAT") == "1";
  fieldSet.GetField(field).assign(sameDayAdmission ? std::string_view("1") : daysText);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Preparation

APCProcessor::APCProcessor() : ModeBase(kDefinition) {}

bool APCProcessor::SpellTables::Bind(const ReferenceDatabase& referenceData) {
  procHier = referenceData.FindList("ProcHier");
  diagHier = referenceData.FindList("DiagHier");
  pnco = referenceData.FindList("PNCO");
  return IsBound();
}

bool APCProcessor::Bind(const ReferenceDatabase& referenceData) {
  Bindings& b = bindings;
  // A rule whose validation list the data lacks is left out; the others still apply.
  b.episodeValidator.emplace(referenceData);
  for (const EpisodeRule& rule : kEpisodeRules) {
    b.episodeValidator->AddRule(rule.field, rule.list, rule.blankAllowed, rule.replacement, {}, rule.markerField);
  }
  b.spellValidator.emplace(referenceData);
  b.spellValidator->AddRule("Id", "", false);
  b.spellValidator->constantFields.assign(std::begin(kConstantFields), std::end(kConstantFields));

  const RuleContext& rules = b.ruleContext;
  return b.ruleContext.Bind(referenceData) && b.codeDeletionContext.Bind(referenceData) &&
         b.combinationContext.Bind(b.codeDeletionContext, rules, referenceData) &&
         b.unbundling.Bind(referenceData, rules, b.codeDeletionContext, kUnbundlingTables) &&
         b.palliativeCare.Bind(referenceData, rules, "USPC1", "USPC3") && b.burns.Bind(referenceData, rules) &&
         b.trauma.Bind(referenceData, rules) && b.procedureHrg.Bind(referenceData, rules, kProcedureTables) &&
         b.globalException.Bind(referenceData, rules) && b.diagnosisHrg.Bind(referenceData, rules) &&
         b.episodePbc.Bind(referenceData, rules) && b.spellTables.Bind(referenceData) &&
         b.bestPractice.Bind(referenceData, rules) && b.spellPbc.Bind(referenceData, rules);
}

// ---------------------------------------------------------------------------------------------
// Grouping

bool APCProcessor::Process(GroupingRecord& record) const {
  bool allEpisodesValid = true;
  for (FieldSet& episode : record.episodes) allEpisodesValid = GroupEpisode(episode) && allEpisodesValid;
  if (record.episodes.size() == 1) {
    GroupOneEpisodeSpell(record, allEpisodesValid);
  } else {
    GroupSpellOfEpisodes(record, allEpisodesValid);
  }
  return true;
}

bool APCProcessor::GroupEpisode(FieldSet& episode) const {
  const bool checked = CheckInput(episode);
  ResetReportFlagAndKeepProcedures(episode);
  SetDurations(episode);
  BuildDiagnosisCC(episode);
  CombineProcedures(bindings.combinationContext, episode);
  const bool unbundled = bindings.unbundling.Run(episode);
  bindings.palliativeCare.Run(episode);
  GroupToHrg(episode, /*withTrauma=*/true);
  bindings.episodePbc.RunOnEpisode(episode);
  return SetEpisodeValidity(episode, checked && unbundled);
}

// ---------------------------------------------------------------------------------------------
// Episode steps

bool APCProcessor::CheckInput(FieldSet& episode) const {
  if (!bindings.episodeValidator) return false;
  TraceStep step(episode, "Validation");
  bool result = true;
  const Text* id = episode.FindField("Id");
  if (!id || id->empty()) {
    episode.AddError("Id", "", kMsgBlank, kSectionEpisode);
    result = false;
  }
  FieldSet::List& diagnoses = episode.GetListField("Diagnosis");
  if (diagnoses.empty() || diagnoses.front().empty()) {
    episode.AddError("Diagnosis", "", 0, kMsgBlank, kSectionEpisode);
    result = false;
  } else {
    ToUpperAscii(diagnoses);
  }
  ToUpperAscii(episode.GetListField("Procedure"));
  return bindings.episodeValidator->Validate(episode) && result;
}

void APCProcessor::ResetReportFlagAndKeepProcedures(FieldSet& episode) {
  TraceStep step(episode, "Report flag");
  episode.SetField("SpellReportFlag", "0");
  if (!episode.FindListField("ProcedureOld")) {
    const FieldSet::List* procedures = episode.FindListField("Procedure");
    FieldSet::List& old = episode.GetListField("ProcedureOld");
    if (procedures) old = *procedures;
  }
}

void APCProcessor::SetDurations(FieldSet& episode) {
  TraceStep step(episode, "Durations");
  Text& duration = episode.GetField("EpiDur");
  episode.SetField("EpiDurValue", duration);
  const Text& criticalCare = episode.GetField("CRITICALCAREDAYS");
  const Text& rehabilitation = episode.GetField("REHABILITATIONDAYS");
  const Text& palliative = episode.GetField("SPCDAYS");
  const int64_t days = std::max<int64_t>(
      0, DayCount(duration) - DayCount(criticalCare) - DayCount(rehabilitation) - DayCount(palliative));
  char digits[24];
  duration.assign(digits, std::to_chars(digits, digits + sizeof digits, days).ptr);

  FieldSet::List& array = episode.GetListField("EpiDurArray");
  array.reserve(array.size() + 4);
  array.push_back(duration);
  array.push_back(criticalCare);
  array.push_back(rehabilitation);
  array.emplace_back(palliative.empty() ? std::string_view("0") : std::string_view(palliative));
  SetReportingDuration(episode, "ReportingEpiDur", days, duration);
}

void APCProcessor::BuildDiagnosisCC(FieldSet& fieldSet) {
  FieldSet::List& cc = fieldSet.GetListField("DiagnosisCC");
  const FieldSet::List* diagnoses = fieldSet.FindListField("Diagnosis");
  if (!diagnoses || diagnoses->empty()) return;
  const std::string_view primary = diagnoses->front();
  cc.reserve(cc.size() + diagnoses->size());
  cc.push_back(diagnoses->front());
  // A secondary code that only restates the primary's category (its ".9" or the code itself)
  // must not count as a complication.
  for (size_t i = 1; i < diagnoses->size(); ++i) {
    const std::string_view code = (*diagnoses)[i];
    const bool restatesPrimary = code.size() >= 4 && primary.size() >= 3 && code.substr(0, 3) == primary.substr(0, 3) &&
                                 (code[3] == '9' || code == primary);
    if (!restatesPrimary) cc.push_back((*diagnoses)[i]);
  }
}

void APCProcessor::GroupToHrg(FieldSet& fieldSet, bool withTrauma) const {
  if (withTrauma) bindings.trauma.Run(fieldSet);
  bindings.burns.Run(fieldSet);
  bindings.procedureHrg.Run(fieldSet);
  bindings.globalException.Run(fieldSet);
  bindings.diagnosisHrg.Run(fieldSet);
  SelectHrg(fieldSet);
}

void APCProcessor::SelectHrg(FieldSet& fieldSet) {
  struct Candidate {
    FieldName field;
    const char* flag;
  };
  static constexpr Candidate kCandidates[] = {
      {"TraumaHRG", "M"}, {"BurnHRG", "B"}, {"ProcHRG", "P"}, {"ExceptHRG", "G"}, {"DiagHRG", "D"}};
  TraceStep step(fieldSet, "HRG choice");
  if (fieldSet.errors.empty()) {
    const Text* chosen = nullptr;
    const char* flag = nullptr;
    bool anyError = false;
    for (const Candidate& candidate : kCandidates) {
      const Text* hrg = fieldSet.FindField(candidate.field);
      if (!hrg || hrg->empty()) continue;
      // A candidate in the error chapter spoils the episode: none of its candidates is trusted.
      anyError = anyError || hrg->front() == 'U';
      if (!chosen) {
        chosen = hrg;
        flag = candidate.flag;
      }
    }
    if (Tracer* tracer = fieldSet.tracer) [[unlikely]] {
      std::vector<Tracer::Candidate> shown;
      int64_t taken = -1;
      tracer->Guarded([&] {
        for (const Candidate& candidate : kCandidates) {
          const Text* hrg = fieldSet.FindField(candidate.field);
          if (!hrg || hrg->empty()) continue;
          if (hrg == chosen && !anyError) taken = static_cast<int64_t>(shown.size());
          shown.push_back(Tracer::Candidate{.field = candidate.field.Name(), .flag = candidate.flag, .hrg = *hrg});
        }
      });
      tracer->Choice(fieldSet, "HRG",
                     anyError ? "none: a candidate in chapter U leaves every candidate untrusted"
                              : "the first candidate in the order TraumaHRG, BurnHRG, ProcHRG, ExceptHRG, DiagHRG",
                     "", shown, taken);
    }
    if (chosen && !anyError) {
      fieldSet.SetField("HRG", *chosen);
      fieldSet.SetField("GroupingMethodFlag", flag);
      return;
    }
  } else if (fieldSet.tracer) [[unlikely]] {
    fieldSet.tracer->Note(fieldSet, "no candidate is taken: the field set has errors");
  }
  const Text* hrg = fieldSet.FindField("HRG");
  if (!hrg || hrg->empty()) SetUngroupable(fieldSet);
}

bool APCProcessor::SetEpisodeValidity(FieldSet& episode, bool checksPassed) {
  TraceStep step(episode, "Episode validity");
  const bool valid = checksPassed && episode.errors.empty();
  if (!valid && episode.tracer) [[unlikely]] {
    episode.tracer->Note(episode, !episode.errors.empty()
                                      ? "the episode is invalid: it has errors"
                                      : "the episode is invalid: its input checks or its unbundling failed");
  }
  if (!valid) SetUngroupable(episode);
  episode.SetValid(valid);
  return valid;
}

// ---------------------------------------------------------------------------------------------
// Spell

bool APCProcessor::SpellValidity(GroupingRecord& record, bool allEpisodesValid) const {
  TraceStep step(record.spell, "Spell validation");
  const bool passed = bindings.spellValidator && bindings.spellValidator->Validate(record);
  if (!allEpisodesValid && record.spell.tracer) [[unlikely]]
    record.spell.tracer->Note(record.spell, "the spell is invalid: an episode is invalid");
  return passed && allEpisodesValid;
}

void APCProcessor::GroupOneEpisodeSpell(GroupingRecord& record, bool allEpisodesValid) const {
  if (record.spell.tracer) [[unlikely]]
    record.spell.tracer->BeginSpellSteps();
  const bool spellValid = SpellValidity(record, allEpisodesValid);
  FieldSet& spell = record.episodes.front();
  record.SetSpellOutput(spell);
  {
    TraceStep step(spell, "Spell fields");
    spell.SetField("SpellReportFlag", "1");
    CountEpisodes(spell, 1);
    if (Text& criticalCare = spell.GetField("CRITICALCAREDAYS"); criticalCare.empty()) criticalCare = "0";
    SetPrincipalDiagnoses(spell.FindListField("Diagnosis"), spell);
  }
  // The episode's own HRG decides these, before the spell checks can make it ungroupable.
  AddBestPractice(spell);
  {
    TraceStep step(spell, "Spell fields");
    CopyPatientAtAdmission(spell, spell);
    spell.GetField("SpellReportingEpiDur").assign(spell.FieldText("ReportingEpiDur"));
    spell.GetField("SpellEpiDurValue").assign(spell.FieldText("EpiDurValue"));
  }
  FinishSpell(spell, spellValid);
  record.spell.SetValid(spell.valid);
}

void APCProcessor::GroupSpellOfEpisodes(GroupingRecord& record, bool allEpisodesValid) const {
  FieldSet& spell = record.spell;
  if (spell.tracer) [[unlikely]]
    spell.tracer->BeginSpellSteps();
  {
    TraceStep step(spell, "Spell fields");
    CountEpisodes(spell, record.episodes.size());
  }
  // Every episode being valid is part of the spell's validity, so one flag serves both tests.
  const bool spellValid = SpellValidity(record, allEpisodesValid);
  AssembleProcedures(record);
  CombineProcedures(bindings.combinationContext, spell);
  ConstructSpell(record);
  BuildDiagnosisCC(spell);
  // The trauma step runs on the spell only when the first episode has a "TraumaHRG" field.
  GroupToHrg(spell, !record.episodes.empty() && record.episodes.front().FindField("TraumaHRG"));
  bindings.spellPbc.RunOnSpell(spell);
  RemoveCodingErrors(spell);
  FinishSpell(spell, spellValid);
  AddBestPractice(spell);
}

void APCProcessor::AssembleProcedures(GroupingRecord& record) {
  FieldSet& spell = record.spell;
  TraceStep step(spell, "Spell procedures");
  FieldSet::List& procedures = spell.GetListField("Procedure");
  // Made by the first episode's append: a spell without episodes has no "ProcedureOld".
  FieldSet::List* old = nullptr;
  // Procedures the request gave the spell itself came from no episode.
  record.procedureOrigins.assign(procedures.size(), nullptr);
  for (size_t i = 0; i < record.episodes.size(); ++i) {
    FieldSet& episode = record.episodes[i];
    bool pendingBlank = false;
    if (const FieldSet::List* codes = episode.FindListField("Procedure")) {
      for (const Text& code : *codes) {
        if (code.empty()) {
          pendingBlank = true;
          continue;
        }
        // A run of blanked codes keeps one place, so qualifiers do not join the next code.
        if (pendingBlank) {
          procedures.emplace_back();
          record.procedureOrigins.push_back(&episode);
          pendingBlank = false;
        }
        procedures.push_back(code);
        record.procedureOrigins.push_back(&episode);
      }
    }
    if (i + 1 < record.episodes.size()) {
      procedures.emplace_back("|");
      record.procedureOrigins.push_back(&episode);
    }
    if (const FieldSet::List* received = episode.FindListField("ProcedureOld")) {
      if (!old) old = &spell.GetListField("ProcedureOld");
      old->insert(old->end(), received->begin(), received->end());
    }
  }
}

// The spell's fields from its episodes: the chosen episode gives the patient fields and the first
// diagnoses, the first the admission and the last the discharge; lists are joined and durations
// summed.
void APCProcessor::ConstructSpell(GroupingRecord& record) const {
  if (!bindings.spellTables.IsBound()) return;
  FieldSet& spell = record.spell;
  TraceStep step(spell, "Spell episode");
  if (record.episodes.empty()) {
    spell.AddError("SPELL", "Zero episode spell", kMsgFreeText, kSectionEpisode);
    return;
  }
  FieldSet& first = record.episodes.front();
  SpellChoice choice = ChooseEpisodeByProcedure(record);
  CopyAdmission(first, spell);
  // A first episode grouped as a trauma is the spell's episode, whatever the procedures say.
  if (!first.FieldText("TraumaHRG").empty()) {
    choice = SpellChoice{&first, kChosenThreshold};
    if (spell.tracer) [[unlikely]]
      spell.tracer->Note(spell, "the first episode has a trauma HRG: it is the spell's episode");
  }
  CollectUnbundledHrgs(record);
  AssembleDiagnoses(record, choice);
  FieldSet& chosen = choice.episode ? *choice.episode : first;
  if (spell.tracer) [[unlikely]]
    TraceSpellEpisode(record, chosen, choice.episode != nullptr);
  chosen.SetField("SpellReportFlag", "1");
  CopyChosenAndLastEpisodes(record, chosen);
  BlankRepeatedDiagnoses(spell, HasEpisodeWithoutPnco(record));
  SumDurations(record);
}

// A dominant procedure ranked high enough chooses its episode for good; procedures without an
// episode cannot.
APCProcessor::SpellChoice APCProcessor::ChooseEpisodeByProcedure(GroupingRecord& record) const {
  const FieldSet::List& procedures = record.spell.GetListField("Procedure");
  int32_t bestRank = -1;
  FieldSet* bestOrigin = nullptr;
  size_t best = 0;
  const size_t withOrigin = std::min(procedures.size(), record.procedureOrigins.size());
  for (size_t i = 0; i < withOrigin; ++i) {
    if (!record.procedureOrigins[i]) continue;
    const int32_t* rank = ReferenceDatabase::FindCode(*bindings.spellTables.procHier, procedures[i]);
    if (rank && *rank >= 0 && *rank > bestRank) {
      bestRank = *rank;
      bestOrigin = record.procedureOrigins[i];
      best = i;
    }
  }
  if (Tracer* tracer = record.spell.tracer) [[unlikely]] {
    std::vector<Tracer::Candidate> shown;
    int64_t taken = -1;
    tracer->Guarded([&] {
      for (size_t i = 0; i < withOrigin; ++i) {
        if (!record.procedureOrigins[i] || procedures[i].empty() || procedures[i] == "|") continue;
        Tracer::Candidate candidate{.at = static_cast<int64_t>(i),
                                    .episode = record.procedureOrigins[i] - record.episodes.data(),
                                    .code = procedures[i]};
        if (const int32_t* rank = ReferenceDatabase::FindCode(*bindings.spellTables.procHier, procedures[i])) {
          candidate.hasRank = true;
          candidate.rank = *rank;
        }
        if (i == best && bestRank >= kChoosingProcedureRank) taken = static_cast<int64_t>(shown.size());
        shown.push_back(candidate);
      }
    });
    tracer->Choice(record.spell, "spell episode by procedure",
                   "the episode of the highest-ranked procedure, when its rank is 3 or more; the earliest on a tie",
                   "ProcHier", shown, taken);
  }
  if (bestRank < kChoosingProcedureRank) return SpellChoice();
  return SpellChoice{bestOrigin, kChosenThreshold};
}

void APCProcessor::CopyAdmission(const FieldSet& first, FieldSet& spell) {
  CopyField(first, "ADMIMETH", spell);
  CopyField(first, "ADMISORC", spell);
  CopyPatientAtAdmission(first, spell);
}

void APCProcessor::CollectUnbundledHrgs(GroupingRecord& record) {
  for (const FieldSet& episode : record.episodes) {
    if (const FieldSet::List* unbundled = episode.FindListField("UnbundledHRG")) {
      FieldSet::List& spellUnbundled = record.spell.GetListField("UnbundledHRG");
      spellUnbundled.insert(spellUnbundled.end(), unbundled->begin(), unbundled->end());
    }
  }
}

// The chosen episode's diagnoses go first, the others after in episode order. Until the choice is
// final, an episode whose primary diagnosis ranks above the best "DiagHier" rank so far becomes
// the chosen one.
void APCProcessor::AssembleDiagnoses(GroupingRecord& record, SpellChoice& choice) const {
  FieldSet::List& diagnoses = record.spell.GetListField("Diagnosis");
  Tracer* const tracer = record.spell.tracer;
  const bool byDiagnosis = choice.threshold < kChosenThreshold;
  std::vector<Tracer::Candidate> shown;
  int64_t taken = -1;
  for (FieldSet& episode : record.episodes) {
    const FieldSet::List* episodeDiagnoses = episode.FindListField("Diagnosis");
    if (!episodeDiagnoses || episodeDiagnoses->empty()) {
      if (diagnoses.empty()) diagnoses.emplace_back();
      continue;
    }
    bool atFront = false;
    if (choice.threshold < kChosenThreshold) {
      const int32_t* rank = ReferenceDatabase::FindCode(*bindings.spellTables.diagHier, episodeDiagnoses->front());
      if (tracer) [[unlikely]] {
        tracer->Guarded([&] {
          Tracer::Candidate candidate{.episode = &episode - record.episodes.data(), .code = episodeDiagnoses->front()};
          if (rank) {
            candidate.hasRank = true;
            candidate.rank = *rank;
          }
          if (rank && *rank > choice.threshold) taken = static_cast<int64_t>(shown.size());
          shown.push_back(candidate);
        });
      }
      if (rank && *rank > choice.threshold) {
        choice = SpellChoice{&episode, *rank};
        atFront = true;
      }
    }
    if (atFront || choice.episode == &episode) {
      diagnoses.insert(diagnoses.begin(), episodeDiagnoses->begin(), episodeDiagnoses->end());
    } else {
      diagnoses.insert(diagnoses.end(), episodeDiagnoses->begin(), episodeDiagnoses->end());
    }
  }
  if (tracer && byDiagnosis) [[unlikely]] {
    tracer->Choice(record.spell, "spell episode by primary diagnosis",
                   "the episode whose primary diagnosis ranks above every earlier one; the earliest on a tie",
                   "DiagHier", shown, taken);
  }
}

void APCProcessor::TraceSpellEpisode(const GroupingRecord& record, const FieldSet& chosen, bool wasChosen) {
  Tracer& tracer = *record.spell.tracer;
  tracer.Guarded([&] {
    // Counted from 1 here, as a reader counts; the trace's "Episode" members are indexes.
    const auto number = &chosen - record.episodes.data() + 1;
    std::string text = wasChosen ? "episode " : "no episode was chosen, so the first, episode ";
    text += std::to_string(number) + " of " + std::to_string(record.episodes.size());
    if (const Text* id = chosen.FindField("Id")) text += " (Id " + *id + ")";
    text += " gives the spell its patient fields and first diagnoses";
    tracer.Note(record.spell, text);
  });
}

// True when some episode has no diagnosis, or none that "PNCO" lists.
bool APCProcessor::HasEpisodeWithoutPnco(const GroupingRecord& record) const {
  const CodeList& pnco = *bindings.spellTables.pnco;
  return std::any_of(record.episodes.begin(), record.episodes.end(), [&](const FieldSet& episode) {
    const FieldSet::List* diagnoses = episode.FindListField("Diagnosis");
    return !diagnoses || diagnoses->empty() ||
           std::none_of(diagnoses->begin(), diagnoses->end(),
                        [&](const Text& code) { return ReferenceDatabase::FindCode(pnco, code) != nullptr; });
  });
}

void APCProcessor::CopyChosenAndLastEpisodes(GroupingRecord& record, const FieldSet& chosen) {
  FieldSet& spell = record.spell;
  static constexpr FieldName kPatientFields[] = {"Age", "SEX", "CLASSPAT", "MAINSPEF", "TRETSPEF", "NEOCARE"};
  for (FieldName field : kPatientFields) {
    CopyField(chosen, field, spell);
  }
  SetPrincipalDiagnoses(chosen.FindListField("Diagnosis"), spell);
  const FieldSet& last = record.episodes.back();
  CopyField(last, "DISMETH", spell);
  CopyField(last, "DISDEST", spell);
}

// Repeats of the primary diagnosis, and when blankPnco the codes that only stand in for a missing
// diagnosis, are blanked in place.
void APCProcessor::BlankRepeatedDiagnoses(FieldSet& spell, bool blankPnco) const {
  FieldSet::List& diagnoses = spell.GetListField("Diagnosis");
  if (diagnoses.empty()) return;
  const Text primary(diagnoses.front().View(), diagnoses.get_allocator());
  for (size_t i = 1; i < diagnoses.size(); ++i) {
    if (diagnoses[i] == primary ||
        (blankPnco && ReferenceDatabase::FindCode(*bindings.spellTables.pnco, diagnoses[i]))) {
      diagnoses[i].clear();
    }
  }
}

// Reads the spell's "CLASSPAT", so it runs after the chosen episode's fields are copied.
void APCProcessor::SumDurations(GroupingRecord& record) {
  int64_t duration = 0;
  int64_t receivedDuration = 0;
  int64_t criticalCareDays = 0;
  for (const FieldSet& episode : record.episodes) {
    duration += DayCount(episode.FieldText("EpiDur"));
    receivedDuration += DayCount(episode.FieldText("EpiDurValue"));
    criticalCareDays += DayCount(episode.FieldText("CRITICALCAREDAYS"));
  }
  FieldSet& spell = record.spell;
  SetNumber(spell, "EpiDur", duration);
  SetNumber(spell, "SpellEpiDurValue", receivedDuration);
  SetNumber(spell, "CRITICALCAREDAYS", criticalCareDays);
  SetReportingDuration(spell, "SpellReportingEpiDur", duration, spell.FieldText("EpiDur"));
}

void APCProcessor::RemoveCodingErrors(FieldSet& spell) {
  TraceStep step(spell, "Coding errors");
  auto isCodingError = [](const GroupingError& error) {
    return std::find(kEpisodeCodingMessages.begin(), kEpisodeCodingMessages.end(), MessageText(error)) !=
           kEpisodeCodingMessages.end();
  };
  if (Tracer* tracer = spell.tracer) [[unlikely]] {
    for (const GroupingError& error : spell.errors) {
      if (!isCodingError(error)) continue;
      tracer->Guarded([&] {
        tracer->Note(spell, "removed from the spell, where the episodes report it: " + std::string(error.field) + " " +
                                std::string(MessageText(error)) + " (" + std::string(error.value) + ")");
      });
    }
  }
  std::erase_if(spell.errors, isCodingError);
}

void APCProcessor::DerivePatientFields(FieldSet& spell) {
  if (const Text* age = spell.FindField("PSSAge"); age && !age->empty()) {
    const std::optional<int32_t> years = LeadingInteger::Read(*age);
    spell.SetField("AgeType", !years ? std::string_view() : *years >= 19 ? std::string_view("Adult") : "Child");
  }
  const std::string_view patientClass = spell.FieldText("PSSCLASSPAT");
  const std::string_view method = spell.FieldText("ADMIMETH");
  if (patientClass.empty() || method.empty()) return;
  if (method.front() != '1') {
    spell.SetField("AdmiType", "NON");
  } else if (patientClass == "1") {
    spell.SetField("AdmiType", "ELE");
  } else if (patientClass == "2") {
    spell.SetField("AdmiType", "DAY");
  } else if (patientClass == "3" || patientClass == "4") {
    spell.SetField("AdmiType", "REG");
  }
  const bool emergency = patientClass == "1" && method.front() == '2';
  spell.SetField("AdmiTypeNE", emergency ? std::string_view("EMR") : std::string_view());
}

// The spell's last verdict: ungroupable when it failed its checks, and valid unless ungroupable.
void APCProcessor::FinishSpell(FieldSet& spell, bool spellValid) {
  TraceStep step(spell, "Spell validity");
  if (!spellValid && spell.tracer) [[unlikely]]
    spell.tracer->Note(spell, "the spell failed its checks: it is ungroupable");
  if (!spellValid) SetUngroupable(spell);
  DerivePatientFields(spell);
  spell.SetValid(!IsUngroupable(spell));
}

// "SpellSSC" and the best-practice codes of a spell that groups.
void APCProcessor::AddBestPractice(FieldSet& spell) const {
  if (IsUngroupable(spell)) return;
  TraceStep step(spell, "Best practice");
  CopySpellSSC(spell);
  RunBestPracticeOnReceivedProcedures(spell);
}

void APCProcessor::RunBestPracticeOnReceivedProcedures(FieldSet& spell) const {
  // The best-practice rules look at the procedures as received, before combination and deletion.
  FieldSet::List& procedures = spell.GetListField("Procedure");
  FieldSet::List kept = std::move(procedures);
  const FieldSet::List* received = spell.FindListField("ProcedureOld");
  procedures = received ? *received : FieldSet::List();
  bindings.bestPractice.Run(spell);
  procedures = std::move(kept);
}

}  // namespace quorvel
