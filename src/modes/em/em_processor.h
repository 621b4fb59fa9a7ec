// The grouping mode "EM": Emergency Medicine (EM). An attendance gets the lowest-sorting HRG of its
// investigation and treatment pairs, which its patient group may then replace. Read-only once
// prepared, so Process may run on several threads at once for different records.
#ifndef QUORVEL_MODES_EM_EM_PROCESSOR_H_
#define QUORVEL_MODES_EM_EM_PROCESSOR_H_

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modes/mode_base.h"
#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace quorvel {

class EMProcessor : public ModeBase {
 public:
  EMProcessor();

  // Always true: the outcome is in the record's flags, fields and errors. A mode that is not
  // prepared groups every attendance to "UZ01Z".
  bool Process(GroupingRecord& record) const override;

 private:
  struct Bindings {
    const TriggerTable* pairTable = nullptr;  // "EM" "Combination"
    RuleContext ruleContext;
    const TriggerTable* patientGroupTable = nullptr;  // "EM" "AEPatGroup"
    std::optional<EpisodeValidator> validator;
  };

  void ResetBindings() override { bindings = Bindings(); }
  // Binds rule set "EM" (tables "Combination" and "AEPatGroup") and the lists "Approach" and
  // "Site"; false at the first one missing.
  bool Bind(const ReferenceDatabase& referenceData) override;

  // Completes "Invest" and "Treat" with the "none" codes and validates; false when the attendance
  // cannot be grouped.
  bool PreCheck(FieldSet& episode) const;
  void SearchPairs(FieldSet& episode) const;
  void ApplyPatientGroup(FieldSet& episode) const;
  // Tells the trace which pair HRG the search kept among those found.
  static void TracePairChoice(const FieldSet& episode, const std::vector<std::pair<std::string, std::string>>& found,
                              std::string_view hrg);
  // Sets valid for a grouped attendance, "UZ01Z" otherwise; returns whether it was grouped.
  bool SetVerdict(FieldSet& episode, bool preChecked) const;

  Bindings bindings;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_EM_EM_PROCESSOR_H_
