#include "rules/rule_evaluation.h"

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "record/leading_integer.h"
#include "record/tracer.h"

namespace quorvel {
namespace {

using List = FieldSet::List;

// What an evaluation found besides its result, for the trace. Grouping evaluates with NoFinding,
// whose calls compile to nothing; a traced evaluation runs the same code with TraceEvent::Finding.
struct NoFinding {
  void Match(std::size_t, std::string_view) {}
  void Sum(int64_t) {}
  void InOld() {}
};
using RuleFinding = TraceEvent::Finding;

// The code's value in the rule's list: the code's own record answers, its slot found once per text.
const int32_t* ListValue(const RuleStep& rule, const Text& value) {
  return rule.list ? rule.list->Find(value) : nullptr;
}

bool InList(const RuleStep& rule, const Text& value) { return ListValue(rule, value) != nullptr; }

// The rule's item as a single field or a list field of the field set, nullptr when absent.
const Text* SingleOf(const FieldSet& fieldSet, const RuleStep& rule) {
  return (rule.flags & RuleStep::kKnownField) ? fieldSet.FindField(FieldName(rule.field))
                                              : fieldSet.FindField(rule.Field());
}
const List* ListOf(const FieldSet& fieldSet, const RuleStep& rule) {
  return (rule.flags & RuleStep::kKnownField) ? fieldSet.FindListField(FieldName(rule.field))
                                              : fieldSet.FindListField(rule.Field());
}

// The 0-based index range [begin, end) of the values in the rule's 1-based window.
std::pair<std::size_t, std::size_t> Window(const RuleStep& rule, const List& values) {
  const int64_t first = std::max<int64_t>(rule.first, 1);
  const int64_t last = std::min<int64_t>(rule.last, static_cast<int64_t>(values.size()));
  if (last < first) return {0, 0};
  return {static_cast<std::size_t>(first - 1), static_cast<std::size_t>(last)};
}

// The window scan of DataItemInList. With dominant set, the first value in the list is passed over
// when it equals the dominant procedure; any other value in the list matches.
template <typename Finding>
bool ScanWindow(const RuleStep& rule, const List& values, const Text* dominant, Finding& finding) {
  auto [begin, end] = Window(rule, values);
  bool firstSeen = false;
  for (std::size_t i = begin; i < end; ++i) {
    if (!InList(rule, values[i])) continue;
    if (dominant && !firstSeen) {
      firstSeen = true;
      if (values[i] == *dominant) continue;
    }
    finding.Match(i, values[i]);
    return true;
  }
  return false;
}

// The dominant procedure, read (and so created) only for procedure items in dgvpMode.
const Text* DominantFor(FieldSet& fieldSet, const RuleStep& rule, bool dgvpMode) {
  if (!dgvpMode || !(rule.flags & RuleStep::kProcedureItem)) return nullptr;
  return &fieldSet.GetField("DGVP");
}

template <typename Finding>
bool DataItemInList(FieldSet& fieldSet, const RuleStep& rule, bool dgvpMode, Finding& finding) {
  switch (rule.fieldType) {
    case kFieldSingle: {
      const Text* value = SingleOf(fieldSet, rule);
      if (value) finding.Match(static_cast<std::size_t>(-1), *value);
      return value && InList(rule, *value);
    }
    case kFieldList: {
      const List* values = ListOf(fieldSet, rule);
      if (!values) return false;
      return ScanWindow(rule, *values, DominantFor(fieldSet, rule, dgvpMode), finding);
    }
    default:
      return false;
  }
}

template <typename Finding>
bool NestedDataItemInList(const RuleContext& context, FieldSet& fieldSet, const RuleStep& rule, bool dgvpMode,
                          Finding& finding) {
  const List* values = ListOf(fieldSet, rule);
  if (!values) return false;
  const Text* dominant = dgvpMode ? &fieldSet.GetField("DGVP") : nullptr;
  const int32_t threshold = rule.threshold;
  boost::container::small_vector<int32_t, 8> levels;
  auto hasLevel = [&levels](int32_t level) { return std::find(levels.begin(), levels.end(), level) != levels.end(); };
  int32_t phase = 1;
  bool dominantPassed = false;
  auto [begin, end] = Window(rule, *values);
  for (std::size_t i = begin; i < end; ++i) {
    const Text& value = (*values)[i];
    if (phase >= 2) {
      const int32_t* level = nullptr;
      if (!value.empty() && !context.IsRelated(value)) {
        levels.clear();
        phase = 1;
      } else if ((level = ListValue(rule, value)) && *level <= threshold) {
        if (hasLevel(*level)) {
          levels.clear();
          phase = 1;
        } else {
          levels.push_back(*level);
          ++phase;
        }
      }
    }
    if (phase == 1) {
      if (dominant && !dominantPassed && value == *dominant) {
        dominantPassed = true;
        continue;
      }
      const int32_t* level = ListValue(rule, value);
      if (level && *level == 1) {
        if (!hasLevel(1)) levels.push_back(1);
        phase = 2;
      }
    }
    if (static_cast<int64_t>(levels.size()) >= threshold) {
      finding.Match(i, value);
      return true;
    }
  }
  return false;
}

template <typename Finding>
bool SumListValues(const FieldSet& fieldSet, const RuleStep& rule, Finding& finding) {
  const List* values = ListOf(fieldSet, rule);
  if (!values) return false;
  uint32_t sum = 0;  // unsigned so that a large sum wraps rather than overflows
  auto [begin, end] = Window(rule, *values);
  for (std::size_t i = begin; i < end; ++i)
    if (const int32_t* value = ListValue(rule, (*values)[i])) sum += static_cast<uint32_t>(*value);
  finding.Sum(static_cast<int32_t>(sum));
  return static_cast<int32_t>(sum) >= rule.threshold;
}

template <typename Finding>
bool SumDistinctValues(const FieldSet& fieldSet, const RuleStep& rule, Finding& finding) {
  const List* values = ListOf(fieldSet, rule);
  if (!values) return false;
  // A text in the list has a slot of its own, so distinct slots are distinct texts.
  boost::container::small_vector<std::pair<CodeSlot, int32_t>, 32> found;
  if (rule.list) {
    const CodeDictionary& codes = rule.list->Codes();
    auto [begin, end] = Window(rule, *values);
    for (std::size_t i = begin; i < end; ++i) {
      const CodeSlot slot = (*values)[i].Slot(codes);
      if (const int32_t* value = rule.list->FindAt(slot)) found.emplace_back(slot, *value);
    }
  }
  std::sort(found.begin(), found.end());
  uint32_t sum = 0;
  for (std::size_t i = 0; i < found.size(); ++i)
    if (i == 0 || found[i].first != found[i - 1].first) sum += static_cast<uint32_t>(found[i].second);
  finding.Sum(static_cast<int32_t>(sum));
  return static_cast<int32_t>(sum) >= rule.threshold;
}

// The conditions kinds 7 and 9 share: the item is a list that the field set holds and from which
// the trigger came. Gives the values and the trigger position; false when any condition fails or
// the position cannot be read.
const List* TriggerList(FieldSet& fieldSet, const RuleStep& rule, int64_t& position) {
  if (rule.fieldType != kFieldList) return nullptr;
  const List* values = ListOf(fieldSet, rule);
  if (!values) return nullptr;
  if (fieldSet.GetField("GateTriggerField") != rule.Field().name) return nullptr;
  const std::optional<int32_t> read = LeadingInteger::Read(fieldSet.GetField("GateTriggerPos"));
  if (!read) return nullptr;
  position = *read;
  return values;
}

// Finds the value that decided: the related code in the list, or the code that ended the search.
template <typename Finding>
bool RelDataItemInList(const RuleContext& context, FieldSet& fieldSet, const RuleStep& rule, Finding& finding) {
  int64_t position = 0;
  const List* values = TriggerList(fieldSet, rule, position);
  if (!values) return false;
  for (int64_t i = std::max<int64_t>(position + 1, 0); i < static_cast<int64_t>(values->size()); ++i) {
    const Text& value = (*values)[static_cast<std::size_t>(i)];
    if (!value.empty() && !context.IsRelated(value)) {
      finding.Match(static_cast<std::size_t>(i), value);
      return false;
    }
    if (InList(rule, value)) {
      finding.Match(static_cast<std::size_t>(i), value);
      return true;
    }
  }
  return false;
}

template <typename Finding>
bool NextDataItemInList(FieldSet& fieldSet, const RuleStep& rule, Finding& finding) {
  int64_t position = 0;
  const List* values = TriggerList(fieldSet, rule, position);
  if (!values) return false;
  const int64_t next = position < 0 ? 0 : position + 1;
  if (next >= static_cast<int64_t>(values->size())) return false;
  const Text& value = (*values)[static_cast<std::size_t>(next)];
  finding.Match(static_cast<std::size_t>(next), value);
  return InList(rule, value);
}

template <typename Finding>
bool AllDataItemInList(FieldSet& fieldSet, const RuleStep& rule, bool dgvpMode, Finding& finding) {
  if (rule.fieldType != kFieldList) return DataItemInList(fieldSet, rule, dgvpMode, finding);
  const List* values = ListOf(fieldSet, rule);
  if (!values) return false;
  const Text* dominant = DominantFor(fieldSet, rule, dgvpMode);
  if (ScanWindow(rule, *values, dominant, finding)) return true;
  // The values before deletion live in the field named after the item with "Old" appended; a name
  // the registry does not know is built on the stack, so the look-up allocates nothing.
  const List* old = nullptr;
  if (rule.flags & RuleStep::kKnownOld) {
    old = fieldSet.FindListField(FieldName(rule.oldField));
  } else {
    char buffer[128];
    const std::string_view item = rule.Field().name;
    if (item.size() + kOldSuffix.size() <= sizeof buffer) {
      std::copy(item.begin(), item.end(), buffer);
      std::copy(kOldSuffix.begin(), kOldSuffix.end(), buffer + item.size());
      old = fieldSet.FindListField(FieldKey{std::string_view(buffer, item.size() + kOldSuffix.size()), std::nullopt});
    } else {
      const std::string name = std::string(item) + std::string(kOldSuffix);
      old = fieldSet.FindListField(FieldKey{name, std::nullopt});
    }
  }
  if (old && ScanWindow(rule, *old, dominant, finding)) {
    finding.InOld();
    return true;
  }
  return false;
}

template <typename Finding>
bool Evaluate(const RuleContext& context, FieldSet& fieldSet, const RuleStep& rule, bool dgvpMode, Finding& finding) {
  switch (rule.kind) {
    case RuleKind::DataItemInList:
      return DataItemInList(fieldSet, rule, dgvpMode, finding);
    case RuleKind::NestedDataItemInList:
      return NestedDataItemInList(context, fieldSet, rule, dgvpMode, finding);
    case RuleKind::True:
      return true;
    case RuleKind::SumListValues:
      return SumListValues(fieldSet, rule, finding);
    case RuleKind::SumDistinctValues:
      return SumDistinctValues(fieldSet, rule, finding);
    case RuleKind::RelDataItemInList:
      return RelDataItemInList(context, fieldSet, rule, finding);
    case RuleKind::AllDataItemInList:
      return AllDataItemInList(fieldSet, rule, dgvpMode, finding);
    case RuleKind::NextDataItemInList:
      return NextDataItemInList(fieldSet, rule, finding);
    case RuleKind::DGVPInList:
    case RuleKind::NestedDGVPInList:
      // These kinds have no meaning; data that reaches one cannot make a rule hold.
      return false;
  }
  return false;
}

// The rules of a list in order, each recorded on the trace with what it found.
bool EvaluateTraced(const RuleContext& context, FieldSet& fieldSet, const RuleList* rules, bool dgvpMode,
                    Tracer& tracer) {
  if (!rules) return false;
  // The laid-out steps, which leave out the rules of kind True, in step with the rules.
  const RuleStep* step = rules->LaidOut() ? rules->Steps().data() : nullptr;
  for (const Rule& rule : *rules) {
    RuleFinding finding;
    bool holds = true;
    if (rule.kind != RuleKind::True)
      holds = Evaluate(context, fieldSet, step ? *step++ : rule.Step(), dgvpMode, finding);
    tracer.RuleEvaluated(rule, holds, finding);
    if (!holds) return false;
  }
  return true;
}

bool EvaluateSteps(const RuleContext& context, FieldSet& fieldSet, std::span<const RuleStep> steps, bool dgvpMode) {
  NoFinding finding;
  for (const RuleStep& step : steps)
    if (!Evaluate(context, fieldSet, step, dgvpMode, finding)) return false;
  return true;
}

bool EvaluateUntraced(const RuleContext& context, FieldSet& fieldSet, const RuleList* rules, bool dgvpMode) {
  if (!rules) return false;
  if (rules->LaidOut()) return EvaluateSteps(context, fieldSet, rules->Steps(), dgvpMode);
  // A list outside a database: its rules as they stand.
  NoFinding finding;
  for (const Rule& rule : *rules)
    if (!Evaluate(context, fieldSet, rule.Step(), dgvpMode, finding)) return false;
  return true;
}

// The same search as FindUntraced, each group, outcome and rule recorded as it is tried.
TriggerMatch FindTraced(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry& entry, bool dgvpMode,
                        Tracer& tracer) {
  for (const TriggerGroup& group : entry) {
    tracer.BeginGroup(group);
    const bool gate = EvaluateTraced(context, fieldSet, group.gate, dgvpMode, tracer);
    tracer.EndGate(gate);
    if (gate) {
      for (const Outcome& outcome : group.outcomes) {
        tracer.BeginOutcome(outcome);
        const bool holds = EvaluateTraced(context, fieldSet, outcome.rules, dgvpMode, tracer);
        tracer.EndOutcome(holds);
        if (holds) {
          tracer.EndGroup(true);
          return TriggerMatch{&group, &outcome};
        }
      }
    }
    tracer.EndGroup(false);
  }
  return {};
}

}  // namespace

namespace rule_evaluation_internal {

// Reads the entry's walk and the steps of the rule lists it tries; the groups, outcomes and rule
// list objects themselves are not read, only pointed at.
TriggerMatch FindUntraced(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry& entry, bool dgvpMode) {
  auto holds = [&](const TriggerEntry::Rules& rules) {
    return !rules.Missing() && EvaluateSteps(context, fieldSet, entry.StepsOf(rules), dgvpMode);
  };
  const Outcome* outcome = entry.Outcomes();
  const TriggerEntry::GroupStep* group = entry.Walk();
  for (size_t g = 0; g < entry.size(); ++g, group = group->Next()) {
    if (holds(group->gate)) {
      const TriggerEntry::Rules* rules = group->Outcomes();
      for (uint32_t o = 0; o < group->outcomes; ++o) {
        if (holds(rules[o])) return TriggerMatch{&entry[g], outcome + o};
      }
    }
    outcome += group->outcomes;
  }
  return {};
}

TriggerMatch LookUpTraced(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry* entry,
                          const TableName& name, std::string_view key, bool dgvpMode) {
  Tracer& tracer = *fieldSet.tracer;
  tracer.BeginLookUp(fieldSet, name, key, entry, dgvpMode);
  const TriggerMatch match = entry ? FindTraced(context, fieldSet, *entry, dgvpMode, tracer) : TriggerMatch{};
  tracer.EndLookUp(match.group, match.outcome);
  return match;
}

}  // namespace rule_evaluation_internal

using rule_evaluation_internal::FindUntraced;
using rule_evaluation_internal::LookUpTraced;

bool EvaluateRule(const RuleContext& context, FieldSet& fieldSet, const Rule& rule, bool dgvpMode) {
  NoFinding finding;
  return Evaluate(context, fieldSet, rule.Step(), dgvpMode, finding);
}

bool EvaluateRuleList(const RuleContext& context, FieldSet& fieldSet, const RuleList* rules, bool dgvpMode) {
  if (Tracer* tracer = fieldSet.tracer) [[unlikely]]
    return EvaluateTraced(context, fieldSet, rules, dgvpMode, *tracer);
  return EvaluateUntraced(context, fieldSet, rules, dgvpMode);
}

TriggerMatch FindOutcome(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry& entry, bool dgvpMode) {
  if (Tracer* tracer = fieldSet.tracer) [[unlikely]] {
    // A search the step did not name: recorded as a look-up of an unnamed table, unless one is open.
    if (tracer->InLookUp()) return FindTraced(context, fieldSet, entry, dgvpMode, *tracer);
    return LookUpTraced(context, fieldSet, &entry, TableName{}, std::string_view(), dgvpMode);
  }
  return FindUntraced(context, fieldSet, entry, dgvpMode);
}

TriggerMatch FindOutcome(const RuleContext& context, FieldSet& fieldSet, const TriggerEntry* entry, bool dgvpMode) {
  return entry ? FindOutcome(context, fieldSet, *entry, dgvpMode) : TriggerMatch{};
}

}  // namespace quorvel
