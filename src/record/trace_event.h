// One event of a grouping trace: something a step looked up, chose, reported, blanked or wrote, as
// the tracer recorded it. Tables are referred to by address (they outlive the trace); texts from
// the record are copies, cut to a bounded length. A plain value of one request.
#ifndef QUORVEL_RECORD_TRACE_EVENT_H_
#define QUORVEL_RECORD_TRACE_EVENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "refdata/reference_database.h"

namespace quorvel {

// A trigger table as a trace names it: its rule set and trigger kind.
struct TableName {
  const char* ruleSet = "";
  const char* kind = "";
};

struct TraceEvent {
  // What a rule evaluation found besides its result: the value that decided it (the match, or for
  // kinds 7 and 9 the value tested; at is its 0-based index in a list field, -1 for a single
  // field), the sum of a sum kind, and whether the match was in the values before deletion.
  // Filled by the rule engine while it evaluates; value points into the field set until then.
  struct Finding {
    void Match(std::size_t index, std::string_view found) {
      hasValue = true;
      at = index == static_cast<std::size_t>(-1) ? -1 : static_cast<int64_t>(index);
      value = found;
    }
    void Sum(int64_t total) {
      hasSum = true;
      sum = total;
    }
    void InOld() { inOld = true; }

    bool hasValue = false;
    int64_t at = -1;
    std::string_view value;
    bool hasSum = false;
    int64_t sum = 0;
    bool inOld = false;
  };

  // One rule evaluated, with its finding (the value copied).
  struct RuleResult {
    const Rule* rule = nullptr;
    bool holds = false;
    bool hasValue = false;
    int64_t at = -1;
    std::string value;
    bool hasSum = false;
    int64_t sum = 0;
    bool inOld = false;
  };

  // An outcome (or a combination row) and the rules of its rule list that were evaluated.
  struct OutcomeResult {
    const Outcome* outcome = nullptr;
    std::vector<RuleResult> rules;
    bool holds = false;
  };

  // A trigger group tried: its gate's rules, then the outcomes tried while the gate held.
  struct GroupResult {
    const TriggerGroup* group = nullptr;
    std::vector<RuleResult> gateRules;
    bool gateHolds = false;
    std::vector<OutcomeResult> outcomes;
    bool holds = false;
  };

  struct LookUp {
    TableName table;
    std::string key;
    const TriggerEntry* entry = nullptr;  // nullptr: the key is not in the table
    bool dgvpMode = false;
    std::vector<GroupResult> groups;
    const TriggerGroup* heldGroup = nullptr;
    const Outcome* held = nullptr;
    bool cut = false;  // the trace's size limit was reached while it was recorded
  };

  // The procedure combination of the code at index at: the rows tried, the one that replaced it.
  struct Combine {
    std::string code;
    int64_t at = 0;
    std::vector<OutcomeResult> rows;
    const Outcome* chosen = nullptr;
  };

  // Codes blanked in a list field, with the 0-based index of the code that triggered it.
  struct Blank {
    std::string field;
    int64_t trigger = -1;
    std::vector<std::pair<int64_t, std::string>> codes;
  };

  // An error added to a field set. A validator's error also names its rule (1-based, in
  // registration order) and what that rule checked.
  struct Error {
    std::string field;
    std::string value;
    std::string index;
    int32_t messageCode = 0;
    int32_t section = 0;
    int32_t validationRule = 0;  // 0: not a validator's error
    std::string list;
    bool blankAllowed = false;
    std::string replacement;  // what the invalid value was replaced by, if anything
    std::string marker;       // the marker field set to "F", if any
  };

  struct Candidate {
    int64_t at = -1;       // index in its list, -1 for none
    int64_t episode = -1;  // 0-based episode, -1 for none
    std::string code;
    std::string field;
    bool hasRank = false;
    int64_t rank = 0;
    std::string flag;
    std::string hrg;
  };

  // A choice among candidates: what was chosen, by which rule, and the one chosen (an index into
  // candidates, -1 when none was).
  struct Choice {
    std::string what;
    std::string by;
    std::string list;  // the list whose ranks decide, if any
    std::vector<Candidate> candidates;
    int64_t chosen = -1;
  };

  // An output field set or changed by a step; a list field carries values. cut: elements left out
  // of values (or wasValues) by the size limit.
  struct Set {
    std::string field;
    bool isList = false;
    std::string value;
    std::vector<std::string> values;
    size_t cut = 0;
    bool had = false;  // the field was present before the step
    bool wasList = false;
    std::string was;
    std::vector<std::string> wasValues;
    size_t wasCut = 0;
  };

  struct Note {
    std::string text;
  };

  const char* step = "";
  std::variant<LookUp, Combine, Blank, Error, Choice, Set, Note> payload;
};

}  // namespace quorvel

#endif  // QUORVEL_RECORD_TRACE_EVENT_H_
