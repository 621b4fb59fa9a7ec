#include "rules/code_delete_logic.h"

namespace quorvel {

void MarkCodes(const CodeDeletionContext&, std::size_t, const RuleList*, const FieldSet::List&, MarkSet&, bool) {}

void BlankMarkedCodes(const MarkSet& marks, FieldSet::List& procedures) {
  for (std::size_t i = 0; i < procedures.size() && i < marks.size(); ++i)
    if (marks[i]) procedures[i].clear();
}

void DeleteTriggerCodes(const CodeDeletionContext&, std::size_t, const TriggerMatch&, FieldSet::List&) {}

}  // namespace quorvel
