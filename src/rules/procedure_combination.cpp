#include "rules/procedure_combination.h"

namespace quorvel {

bool CombineProcedures(const CombinationContext& context, FieldSet&) { return context.ready; }

}  // namespace quorvel
