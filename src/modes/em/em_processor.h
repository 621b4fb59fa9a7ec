// The grouping mode "EM": Emergency Medicine (EM). An attendance gets the lowest-sorting HRG of its
// investigation and treatment pairs, which its patient group may then replace. Read-only once
// prepared, so Process may run on several threads at once for different records.
#ifndef QUORVEL_MODES_EM_EM_PROCESSOR_H_
#define QUORVEL_MODES_EM_EM_PROCESSOR_H_

#include <optional>

#include "record/field_set.h"
#include "record/i_mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace quorvel {

class EMProcessor : public IModeProcessor {
 public:
  const char* GetName() const override { return "EM"; }
  const char* GetDescription() const override { return "Emergency Medicine (EM)"; }
  // Binds rule set "EM" (tables "Combination" and "AEPatGroup") and the lists "Approach" and
  // "Site". False at the first one missing; the mode then groups every attendance to "UZ01Z".
  bool Prepare(const ReferenceDatabase& referenceData) override;
  // Always true: the outcome is in the record's flags, fields and errors.
  bool Process(GroupingRecord& record) const override;
  const FieldNames& GetOutputSpellFields() const override { return outputSpellFields; }
  const FieldNames& GetOutputEpisodeFields() const override { return outputEpisodeFields; }
  const FieldNames& GetInputSpellFields() const override { return inputSpellFields; }
  const FieldNames& GetInputEpisodeFields() const override { return inputEpisodeFields; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

 private:
  void Reset();
  // Completes "Invest" and "Treat" with the "none" codes and validates; false when the attendance
  // cannot be grouped.
  bool PreCheck(FieldSet& episode) const;
  void SearchPairs(FieldSet& episode) const;
  void ApplyPatientGroup(FieldSet& episode) const;
  // Sets valid for a grouped attendance, "UZ01Z" otherwise; returns whether it was grouped.
  bool SetVerdict(FieldSet& episode, bool preChecked) const;

  const TriggerTable* pairTable = nullptr;
  const TriggerTable* patientGroupTable = nullptr;
  RuleContext ruleContext;
  std::optional<EpisodeValidator> validator;
  FieldNames outputSpellFields;
  FieldNames outputEpisodeFields;
  FieldNames inputSpellFields;
  FieldNames inputEpisodeFields;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_EM_EM_PROCESSOR_H_
