// The grouping mode "NRD": National Renal Dataset (NRD). A renal record gets its HRG from its
// dialysis modality, under rules on site, access and blood-borne virus status. Read-only once
// prepared, so Process may run on several threads at once for different records.
#ifndef QUORVEL_MODES_RENAL_RENAL_PROCESSOR_H_
#define QUORVEL_MODES_RENAL_RENAL_PROCESSOR_H_

#include <optional>

#include "record/field_set.h"
#include "record/i_mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace quorvel {

class RenalProcessor : public IModeProcessor {
 public:
  const char* GetName() const override { return "NRD"; }
  const char* GetDescription() const override { return "National Renal Dataset (NRD)"; }
  // Binds the lists "Approach" and "Site" and rule set "Renal" table "RenalMod". False at the first
  // one missing; the mode then refuses every request.
  bool Prepare(const ReferenceDatabase& referenceData) override;
  // False, with a "PLUGIN" error on the spell, when the mode is not prepared; true otherwise.
  bool Process(GroupingRecord& record) const override;
  const FieldNames& GetOutputSpellFields() const override { return outputSpellFields; }
  const FieldNames& GetOutputEpisodeFields() const override { return outputEpisodeFields; }
  const FieldNames& GetInputSpellFields() const override { return inputSpellFields; }
  const FieldNames& GetInputEpisodeFields() const override { return inputEpisodeFields; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

 private:
  void Reset();
  // Normalises the access and virus fields and validates; true when the record is valid.
  bool CheckRecord(FieldSet& episode) const;
  void CollectBloodBorneViruses(FieldSet& episode) const;
  void GroupModality(FieldSet& episode) const;

  const ReferenceDatabase* database = nullptr;
  const TriggerTable* renalTable = nullptr;
  std::optional<EpisodeValidator> validator;
  RuleContext ruleContext;
  FieldNames outputSpellFields;
  FieldNames outputEpisodeFields;
  FieldNames inputSpellFields;
  FieldNames inputEpisodeFields;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_RENAL_RENAL_PROCESSOR_H_
