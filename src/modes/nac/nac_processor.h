// The grouping mode "NAC": non-admitted consultations, one episode each. An episode is checked,
// its procedures combined and unbundled, and it is grouped to a procedure HRG, a global exception
// HRG or a consultation HRG of the "WF" family chosen by the attendance type, with an alternative
// HRG by main specialty. Read-only once prepared, so Process may run on several threads at once
// for different records; Prepare must run alone.
#ifndef QUORVEL_MODES_NAC_NAC_PROCESSOR_H_
#define QUORVEL_MODES_NAC_NAC_PROCESSOR_H_

#include <optional>

#include "modes/apc/palliative_care_step.h"
#include "modes/apc/procedure_hrg_step.h"
#include "modes/apc/unbundling_step.h"
#include "record/field_set.h"
#include "record/i_mode_processor.h"
#include "rules/code_deletion_context.h"
#include "rules/combination_context.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace quorvel {

class NACProcessor : public IModeProcessor {
 public:
  NACProcessor() = default;
  // The combination context points at the other two contexts, so the mode stays where it is.
  NACProcessor(const NACProcessor&) = delete;
  NACProcessor& operator=(const NACProcessor&) = delete;

  const char* GetName() const override { return "NAC"; }
  const char* GetDescription() const override { return "Non-Admitted Consultations (NAC)"; }
  // Builds the episode validator and binds every table in a fixed order. False at the first table
  // or list that the data lacks; the mode is then left wholly unprepared (no validator, no
  // bindings, empty field lists), so it refuses to group rather than group with half its tables.
  bool Prepare(const ReferenceDatabase& referenceData) override;
  // Groups every episode and sets the record's validity: true only when every episode passed its
  // checks and unbundling and has no errors. A record without episodes stays invalid. False, with
  // a "PLUGIN" error on the record, only when the mode is not prepared.
  bool Process(GroupingRecord& record) const override;
  const FieldNames& GetOutputSpellFields() const override { return outputSpellFields; }
  const FieldNames& GetOutputEpisodeFields() const override { return outputEpisodeFields; }
  const FieldNames& GetInputSpellFields() const override { return inputSpellFields; }
  const FieldNames& GetInputEpisodeFields() const override { return inputEpisodeFields; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

 private:
  // What the consultation HRG reads besides the rule context.
  struct ConsultationTables {
    bool ready = false;
    const CodeList* procHier = nullptr;
    const TriggerTable* opcs = nullptr;      // "Core1" "OPCS"
    const TriggerTable* defaults = nullptr;  // "Core5" "Default"
  };

  void Reset();
  bool Bind(const ReferenceDatabase& referenceData);

  // Episode pipeline; GroupEpisode returns whether the episode counts towards a valid record.
  bool GroupEpisode(FieldSet& episode) const;
  bool CheckInput(FieldSet& episode) const;
  static void KeepReceivedProcedures(FieldSet& episode);
  void ConsultationHrg(FieldSet& episode) const;
  bool AssessmentHrg(FieldSet& episode) const;
  bool GlobalExceptionHrg(FieldSet& episode) const;
  static void RestoreReceivedProcedures(FieldSet& episode);
  void AlternativeHrg(FieldSet& episode) const;

  std::optional<EpisodeValidator> episodeValidator;
  RuleContext ruleContext;
  CodeDeletionContext codeDeletionContext;
  CombinationContext combinationContext;
  UnbundlingStep unbundling;
  PalliativeCareStep palliativeCare;
  ProcedureHrgStep procedureHrg;
  ConsultationTables consultation;
  const TriggerTable* alternative = nullptr;  // "Core6" "MAINSPEF"
  const ReferenceDatabase* database = nullptr;

  FieldNames outputSpellFields;
  FieldNames outputEpisodeFields;
  FieldNames inputSpellFields;
  FieldNames inputEpisodeFields;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_NAC_NAC_PROCESSOR_H_
