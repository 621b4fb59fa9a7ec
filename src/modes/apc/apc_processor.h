// The grouping mode "APC": admitted patient care spells of up to 87 consultant episodes. Each
// episode is checked and grouped to an HRG from its trauma, burns, procedure, global exception
// and diagnosis candidates, with its unbundled HRGs; the spell is then that episode, or is
// assembled from its episodes around a chosen one and grouped again. Read-only once prepared, so
// Process may run on several threads at once for different records; Prepare must run alone.
#ifndef QUORVEL_MODES_APC_APC_PROCESSOR_H_
#define QUORVEL_MODES_APC_APC_PROCESSOR_H_

#include <optional>

#include "modes/apc/best_practice_step.h"
#include "modes/apc/burns_step.h"
#include "modes/apc/diagnosis_hrg_step.h"
#include "modes/apc/global_exception_step.h"
#include "modes/apc/pbc_step.h"
#include "modes/apc/trauma_step.h"
#include "modes/mode_base.h"
#include "record/field_set.h"
#include "rules/code_deletion_context.h"
#include "rules/combination_context.h"
#include "rules/rule_context.h"
#include "steps/palliative_care_step.h"
#include "steps/procedure_hrg_step.h"
#include "steps/unbundling_step.h"
#include "validation/episode_validator.h"
#include "validation/spell_validator.h"

namespace quorvel {

class APCProcessor : public ModeBase {
 public:
  APCProcessor();
  // The combination context points at the other two contexts, so the mode stays where it is.
  APCProcessor(const APCProcessor&) = delete;
  APCProcessor& operator=(const APCProcessor&) = delete;

  // Groups every episode, then the spell. Always true: a step whose binding is missing does
  // nothing, and without validators every episode and the spell end as "UZ01Z".
  bool Process(GroupingRecord& record) const override;

 private:
  // The lists the spell construction reads.
  struct SpellTables {
    // Binds "ProcHier", "DiagHier" and "PNCO"; false when one is absent.
    bool Bind(const ReferenceDatabase& referenceData);
    bool IsBound() const { return procHier && diagHier && pnco; }
    const CodeList* procHier = nullptr;
    const CodeList* diagHier = nullptr;
    const CodeList* pnco = nullptr;
  };

  // Everything Prepare binds, in binding order. A preparation that fails part-way keeps what came
  // before the failing binding: the steps check their own bindings, so the mode still answers.
  struct Bindings {
    std::optional<EpisodeValidator> episodeValidator;
    std::optional<SpellValidator> spellValidator;
    RuleContext ruleContext;
    CodeDeletionContext codeDeletionContext;
    CombinationContext combinationContext;
    UnbundlingStep unbundling;
    PalliativeCareStep palliativeCare;
    BurnsStep burns;
    TraumaStep trauma;
    ProcedureHrgStep procedureHrg;
    GlobalExceptionStep globalException;
    DiagnosisHrgStep diagnosisHrg;
    PbcStep episodePbc;
    SpellTables spellTables;
    BestPracticeStep bestPractice;
    PbcStep spellPbc;
  };

  // The episode that gives the spell its patient fields, and the diagnosis rank an episode must
  // exceed to take its place (kChosenThreshold once the choice is final).
  struct SpellChoice {
    FieldSet* episode = nullptr;
    int32_t threshold = -1;
  };

  void ResetBindings() override { bindings = Bindings(); }
  // Builds both validators and binds every table, in a fixed order; false at the first table,
  // list or key that the data lacks.
  bool Bind(const ReferenceDatabase& referenceData) override;

  // Episode pipeline; GroupEpisode returns the episode's validity.
  bool GroupEpisode(FieldSet& episode) const;
  bool CheckInput(FieldSet& episode) const;
  static void ResetReportFlagAndKeepProcedures(FieldSet& episode);
  static void SetDurations(FieldSet& episode);
  static void BuildDiagnosisCC(FieldSet& fieldSet);
  // The trauma (when withTrauma), burns, procedure, global exception and diagnosis candidates,
  // then the choice of "HRG" among them: the same on an episode and on an assembled spell.
  void GroupToHrg(FieldSet& fieldSet, bool withTrauma) const;
  static void SelectHrg(FieldSet& fieldSet);
  static bool SetEpisodeValidity(FieldSet& episode, bool checksPassed);

  // Spell
  bool SpellValidity(GroupingRecord& record, bool allEpisodesValid) const;
  void GroupOneEpisodeSpell(GroupingRecord& record, bool allEpisodesValid) const;
  void GroupSpellOfEpisodes(GroupingRecord& record, bool allEpisodesValid) const;
  static void AssembleProcedures(GroupingRecord& record);
  void ConstructSpell(GroupingRecord& record) const;
  SpellChoice ChooseEpisodeByProcedure(GroupingRecord& record) const;
  static void CopyAdmission(const FieldSet& first, FieldSet& spell);
  static void CollectUnbundledHrgs(GroupingRecord& record);
  void AssembleDiagnoses(GroupingRecord& record, SpellChoice& choice) const;
  bool HasEpisodeWithoutPnco(const GroupingRecord& record) const;
  static void CopyChosenAndLastEpisodes(GroupingRecord& record, const FieldSet& chosen);
  // Says on the spell's trace which episode represents the spell.
  static void TraceSpellEpisode(const GroupingRecord& record, const FieldSet& chosen, bool wasChosen);
  void BlankRepeatedDiagnoses(FieldSet& spell, bool blankPnco) const;
  static void SumDurations(GroupingRecord& record);
  static void RemoveCodingErrors(FieldSet& spell);
  static void DerivePatientFields(FieldSet& spell);
  static void FinishSpell(FieldSet& spell, bool spellValid);
  void AddBestPractice(FieldSet& spell) const;
  void RunBestPracticeOnReceivedProcedures(FieldSet& spell) const;

  Bindings bindings;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_APC_PROCESSOR_H_
