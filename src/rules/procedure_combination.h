// The procedure combination step: rewrites the "Procedure" list of a field set, replacing each code
// that has a combination whose rules hold by the combined code and blanking the qualifying codes
// those rules matched. A pure function of a read-only context and the given field set; safe on
// many threads, each with its own field set.
#ifndef QUORVEL_RULES_PROCEDURE_COMBINATION_H_
#define QUORVEL_RULES_PROCEDURE_COMBINATION_H_

#include "record/field_set.h"
#include "rules/combination_context.h"

namespace quorvel {

// Returns false and changes nothing when the context is not bound. Otherwise creates "Procedure"
// when absent, sets "GateTriggerField" to "Procedure" and, for each index with a combination entry,
// "GateTriggerPos" to that index before its rules are evaluated (normal mode, not dgvpMode); then
// returns true. A replaced code is not looked up again.
bool CombineProcedures(const CombinationContext& context, FieldSet& fieldSet);

}  // namespace quorvel

#endif  // QUORVEL_RULES_PROCEDURE_COMBINATION_H_
