// The grouping mode "PCC": Paediatric Critical Care (PCC). A stay is up to 99 episodes, one per
// day of care; each valid day is grouped from its dominant "CCAC" code, with limits on repeated
// codes and long-stay recoding that look across the days of one request. Read-only once
// prepared: the counters across days live in each Process call, so Process may run on several
// threads at once for different records.
#ifndef QUORVEL_MODES_CRITICALCARE_PCC_PROCESSOR_H_
#define QUORVEL_MODES_CRITICALCARE_PCC_PROCESSOR_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "modes/mode_base.h"
#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace quorvel {

class PCCProcessor : public ModeBase {
 public:
  PCCProcessor();

  // False, with a "PLUGIN" error on the spell, when the mode is not prepared; true otherwise.
  bool Process(GroupingRecord& record) const override;

 private:
  struct Bindings {
    std::optional<EpisodeValidator> validator;
    RuleContext ruleContext;
    const CodeList* pccHier = nullptr;
    const TriggerTable* pcc1 = nullptr;  // "PCC1" "CCAC"
    const TriggerTable* pcc2 = nullptr;  // "PCC2" "HRG6"
  };

  // What one request carries from day to day.
  struct StayCounters {
    int32_t daysKeeping13 = 0;
    int32_t run52 = 0;
    int32_t run53 = 0;
  };

  void ResetBindings() override { bindings = Bindings(); }
  // Builds the validator, then binds "Approach", "Site", the list "PCCHier", rule set "PCC1" table
  // "CCAC" and rule set "PCC2" table "HRG6"; false at the first one missing (the mode then refuses
  // to group).
  bool Bind(const ReferenceDatabase& referenceData) override;
  bool CheckDay(FieldSet& day) const;
  static void LimitCode13(FieldSet& day, int32_t& daysKeeping13);
  static void RecodeDeathOffDischargeDay(FieldSet& day);
  void GroupDay(FieldSet& day, StayCounters& counters) const;
  std::optional<size_t> ChooseDominantCode(FieldSet& day) const;
  void DeriveHrg(FieldSet& day, size_t dominant) const;
  void ApplyLongStay(FieldSet& day, std::string_view code, std::string_view replacement, int32_t& run) const;
  // Valid without errors, "UZ01Z" with them; returns the validity.
  static bool SetVerdict(FieldSet& day);

  Bindings bindings;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_CRITICALCARE_PCC_PROCESSOR_H_
