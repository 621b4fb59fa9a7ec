// The grouping mode "ACC": Adult Critical Care (ACC). One episode is one critical care period; its
// HRG comes from the unit function and the organ support day counts, and its calendar length is
// checked against those counts. Read-only once prepared, so Process may run on several threads at
// once for different records.
#ifndef QUORVEL_MODES_CRITICALCARE_ACC_PROCESSOR_H_
#define QUORVEL_MODES_CRITICALCARE_ACC_PROCESSOR_H_

#include <optional>

#include "modes/mode_base.h"
#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace quorvel {

class ACCProcessor : public ModeBase {
 public:
  ACCProcessor();

  // False, with a "PLUGIN" error on the spell, when the mode is not prepared; true otherwise.
  bool Process(GroupingRecord& record) const override;

 private:
  struct Bindings {
    std::optional<EpisodeValidator> validator;
    RuleContext ruleContext;
    const TriggerTable* acc1 = nullptr;  // "ACC1" "ACC_CCUF"
  };

  void ResetBindings() override { bindings = Bindings(); }
  // Builds the validator, then binds "Approach", "Site" and rule set "ACC1" table "ACC_CCUF";
  // false at the first one missing (the mode then refuses to group).
  bool Bind(const ReferenceDatabase& referenceData) override;
  static void BuildDays(FieldSet& episode);
  void GroupUnitFunction(FieldSet& episode) const;
  // The episode validator's errors; its verdict is not used.
  void Validate(FieldSet& episode) const;
  // Valid without errors, "UZ01Z" with them; returns the validity.
  static bool SetVerdict(FieldSet& episode);
  static void CountCriticalCareDays(FieldSet& episode);

  Bindings bindings;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_CRITICALCARE_ACC_PROCESSOR_H_
