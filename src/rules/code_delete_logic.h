// Code deletion: which codes of a procedure list a matched rule list consumed, and blanking them.
// Blanking empties a code but never removes it, so every other code keeps its index. Pure
// functions of a read-only context and the caller's list; safe on many threads, each with its own
// list and mark set.
#ifndef QUORVEL_RULES_CODE_DELETE_LOGIC_H_
#define QUORVEL_RULES_CODE_DELETE_LOGIC_H_

#include <cstddef>

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "rules/code_deletion_context.h"
#include "rules/mark_set.h"
#include "rules/trigger_match.h"

namespace quorvel {

// Sets in marks the bits of the codes of procedures that the "Procedure" rules of rules concern,
// for a trigger code at triggerIndex (0-based). With wide set, related codes that follow a matched
// code are marked without testing them against the rule's list. Rules on other fields, and kinds
// that define no marking (DGVPInList, NestedDGVPInList, True, SumListValues, SumDistinctValues,
// AllDataItemInList), mark nothing. Does nothing when the context is disabled or rules is
// nullptr. marks is grown to the size of procedures when it is shorter; no bit beyond the end of
// procedures is ever set.
void MarkCodes(const CodeDeletionContext& context, std::size_t triggerIndex, const RuleList* rules,
               const FieldSet::List& procedures, MarkSet& marks, bool wide);

// Blanks every code of procedures whose bit is set in marks.
void BlankMarkedCodes(const MarkSet& marks, FieldSet::List& procedures);

// Records on tracer the codes of procedures (a list of fieldSet, nullptr for the field set of the
// running step) that marks is about to blank, for a trigger at triggerIndex.
void TraceBlanking(Tracer& tracer, const FieldSet* fieldSet, std::size_t triggerIndex, const MarkSet& marks,
                   const FieldSet::List& procedures);
inline void TraceBlanking(Tracer& tracer, const FieldSet& fieldSet, std::size_t triggerIndex, const MarkSet& marks,
                          const FieldSet::List& procedures) {
  TraceBlanking(tracer, &fieldSet, triggerIndex, marks, procedures);
}

// After the code at triggerIndex produced an HRG through match: blanks that code, the codes the
// match's gate and outcome rules concern (marked wide), and the related codes that follow the
// trigger (empty codes passed over, the first other code ends the walk). Does nothing when the
// context is disabled or match found nothing. A triggerIndex beyond the list blanks no trigger.
// With a tracer, the blanked codes are recorded on it.
void DeleteTriggerCodes(const CodeDeletionContext& context, std::size_t triggerIndex, const TriggerMatch& match,
                        FieldSet::List& procedures, Tracer* tracer = nullptr);

}  // namespace quorvel

#endif  // QUORVEL_RULES_CODE_DELETE_LOGIC_H_
