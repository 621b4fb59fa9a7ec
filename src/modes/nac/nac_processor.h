// The grouping mode "NAC": non-admitted consultations, one episode each. An episode is checked,
// its procedures combined and unbundled, and it is grouped to a procedure HRG, a global exception
// HRG or a consultation HRG of the "WF" family chosen by the attendance type, with an alternative
// HRG by main specialty. Read-only once prepared, so Process may run on several threads at once
// for different records; Prepare must run alone.
#ifndef QUORVEL_MODES_NAC_NAC_PROCESSOR_H_
#define QUORVEL_MODES_NAC_NAC_PROCESSOR_H_

#include <optional>

#include "modes/mode_base.h"
#include "record/field_set.h"
#include "rules/code_deletion_context.h"
#include "rules/combination_context.h"
#include "rules/rule_context.h"
#include "steps/palliative_care_step.h"
#include "steps/procedure_hrg_step.h"
#include "steps/unbundling_step.h"
#include "validation/episode_validator.h"

namespace quorvel {

class NACProcessor : public ModeBase {
 public:
  NACProcessor();
  // The combination context points at the other two contexts, so the mode stays where it is.
  NACProcessor(const NACProcessor&) = delete;
  NACProcessor& operator=(const NACProcessor&) = delete;

  // Groups every episode and sets the record's validity: true only when every episode passed its
  // checks and unbundling and has no errors. A record without episodes stays invalid. False, with
  // a "PLUGIN" error on the record, only when the mode is not prepared: a preparation that lacks a
  // table leaves the mode refusing to group rather than grouping with half its tables.
  bool Process(GroupingRecord& record) const override;

 private:
  // What the consultation HRG reads besides the rule context.
  struct ConsultationTables {
    // Binds the list "ProcHier", "Core1" "OPCS" and "Core5" "Default"; false when one is absent.
    bool Bind(const ReferenceDatabase& referenceData);
    bool IsBound() const { return procHier && opcs && defaults; }
    const CodeList* procHier = nullptr;
    const TriggerTable* opcs = nullptr;      // "Core1" "OPCS"
    const TriggerTable* defaults = nullptr;  // "Core5" "Default"
  };

  // Everything Prepare binds, in binding order.
  struct Bindings {
    std::optional<EpisodeValidator> episodeValidator;
    CodeDeletionContext codeDeletionContext;
    RuleContext ruleContext;
    CombinationContext combinationContext;
    UnbundlingStep unbundling;
    PalliativeCareStep palliativeCare;
    ProcedureHrgStep procedureHrg;
    ConsultationTables consultation;
    const TriggerTable* alternative = nullptr;  // "Core6" "MAINSPEF"
  };

  void ResetBindings() override { bindings = Bindings(); }
  // Builds the episode validator and binds every table in a fixed order; false at the first table
  // or list that the data lacks.
  bool Bind(const ReferenceDatabase& referenceData) override;

  // Episode pipeline; GroupEpisode returns whether the episode counts towards a valid record.
  bool GroupEpisode(FieldSet& episode) const;
  bool CheckInput(FieldSet& episode) const;
  static void KeepReceivedProcedures(FieldSet& episode);
  void ConsultationHrg(FieldSet& episode) const;
  bool AssessmentHrg(FieldSet& episode) const;
  bool GlobalExceptionHrg(FieldSet& episode) const;
  static void RestoreReceivedProcedures(FieldSet& episode);
  void AlternativeHrg(FieldSet& episode) const;
  // ok: the checks and the unbundling passed. Returns whether the episode counts towards a valid
  // record.
  static bool SetValidity(FieldSet& episode, bool ok);

  Bindings bindings;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_NAC_NAC_PROCESSOR_H_
