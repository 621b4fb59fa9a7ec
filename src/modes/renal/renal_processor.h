// The grouping mode "NRD": National Renal Dataset (NRD). A renal record gets its HRG from its
// dialysis modality, under rules on site, access and blood-borne virus status. Read-only once
// prepared, so Process may run on several threads at once for different records.
#ifndef QUORVEL_MODES_RENAL_RENAL_PROCESSOR_H_
#define QUORVEL_MODES_RENAL_RENAL_PROCESSOR_H_

#include <optional>

#include "modes/mode_base.h"
#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace quorvel {

class RenalProcessor : public ModeBase {
 public:
  RenalProcessor();

  // False, with a "PLUGIN" error on the spell, when the mode is not prepared; true otherwise.
  bool Process(GroupingRecord& record) const override;

 private:
  struct Bindings {
    std::optional<EpisodeValidator> validator;
    RuleContext ruleContext;
    const TriggerTable* renalTable = nullptr;  // "Renal" "RenalMod"
  };

  void ResetBindings() override { bindings = Bindings(); }
  // Binds the lists "Approach" and "Site" and rule set "Renal" table "RenalMod"; false at the first
  // one missing.
  bool Bind(const ReferenceDatabase& referenceData) override;

  // Normalises the access and virus fields and validates; true when the record is valid.
  bool CheckRecord(FieldSet& episode) const;
  void CollectBloodBorneViruses(FieldSet& episode) const;
  void GroupModality(FieldSet& episode) const;
  // "UZ01Z" for an invalid record; returns the validity.
  static bool SetVerdict(FieldSet& episode);

  Bindings bindings;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_RENAL_RENAL_PROCESSOR_H_
