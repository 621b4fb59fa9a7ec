// The specialist palliative care step: an episode under a palliative treatment specialty, or with
// palliative care days, gets an unbundled HRG with its days ("HRG*days") in "UnbundledHRG". The
// treatment specialty is looked up in the rule set a mode names, with an optional fallback rule
// set whose key "SPC3" decides when the specialty has no outcome. Read-only once bound; one step
// may serve any number of threads, each with its own field set.
#ifndef QUORVEL_STEPS_PALLIATIVE_CARE_STEP_H_
#define QUORVEL_STEPS_PALLIATIVE_CARE_STEP_H_

#include "record/field_set.h"
#include "record/trace_event.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"

namespace quorvel {

class PalliativeCareStep {
 public:
  // Binds table "TRETSPEF" of specialtyRuleSet and, when fallbackRuleSet is not null, its table
  // "SPC"; copies ruleContext. Returns false, leaving the step unbound (Run then does nothing),
  // when a table is absent or ruleContext is not bound.
  bool Bind(const ReferenceDatabase& referenceData, const RuleContext& ruleContext, const char* specialtyRuleSet,
            const char* fallbackRuleSet);
  bool IsBound() const { return bound; }

  // Looks "TRETSPEF" (created when absent) up in the specialty table; when it has an entry whose
  // outcome holds, that outcome decides, otherwise the fallback's key "SPC3" does. An outcome
  // "UZ99" appends nothing; any other appends "HRG*days", days from "SPCDAYS" ("1" when it is
  // absent, empty or "0").
  void Run(FieldSet& fieldSet) const;

 private:
  bool bound = false;
  RuleContext ruleContext;
  const TriggerTable* specialty = nullptr;
  const TriggerTable* fallback = nullptr;
  TableName specialtyName;
  TableName fallbackName;
};

}  // namespace quorvel

#endif  // QUORVEL_STEPS_PALLIATIVE_CARE_STEP_H_
