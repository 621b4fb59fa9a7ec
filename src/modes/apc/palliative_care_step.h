// The specialist palliative care step: an episode under a palliative treatment specialty, or with
// palliative care days, gets an unbundled HRG with its days ("HRG*days") in "UnbundledHRG". The
// admitted patient care mode looks the treatment specialty up in "USPC1" and falls back on the
// key "SPC3" of "USPC3"; the non-admitted mode looks it up in "USPC2" alone. Read-only once
// bound; one step may serve any number of threads, each with its own field set.
#ifndef QUORVEL_MODES_APC_PALLIATIVE_CARE_STEP_H_
#define QUORVEL_MODES_APC_PALLIATIVE_CARE_STEP_H_

#include "record/field_set.h"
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
  // "USPC1" with the fallback "USPC3".
  bool BindAdmitted(const ReferenceDatabase& referenceData, const RuleContext& ruleContext);
  // "USPC2" alone.
  bool BindNonAdmitted(const ReferenceDatabase& referenceData, const RuleContext& ruleContext);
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
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_PALLIATIVE_CARE_STEP_H_
