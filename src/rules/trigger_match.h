// The result of looking for the first outcome of a trigger entry that holds for a record: the
// matched group and outcome, or neither. A plain value pointing into the read-only reference data.
#ifndef QUORVEL_RULES_TRIGGER_MATCH_H_
#define QUORVEL_RULES_TRIGGER_MATCH_H_

#include "refdata/reference_database.h"

namespace quorvel {

struct TriggerMatch {
  // True when an outcome was found; then both references are set.
  bool Found() const { return outcome != nullptr; }
  explicit operator bool() const { return Found(); }

  const TriggerGroup* group = nullptr;
  const Outcome* outcome = nullptr;
};

}  // namespace quorvel

#endif  // QUORVEL_RULES_TRIGGER_MATCH_H_
