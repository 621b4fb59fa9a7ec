#include "rules/code_delete_logic.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "record/tracer.h"

namespace quorvel {
namespace {

using List = FieldSet::List;

const int32_t* ListValue(const Rule& rule, const Text& code) { return rule.list ? rule.list->Find(code) : nullptr; }

bool InList(const Rule& rule, const Text& code) { return ListValue(rule, code) != nullptr; }

// 0-based index of the first code at or after the rule's 1-based first position.
std::size_t WindowStart(const Rule& rule) { return static_cast<std::size_t>(std::max<int32_t>(rule.first, 1) - 1); }

bool BeyondLast(const Rule& rule, std::size_t index) { return static_cast<int64_t>(index) + 1 > rule.last; }

// A matched code, and with wide set the related codes that qualify it.
void MarkListed(const CodeDeletionContext& context, const Rule& rule, const List& codes, MarkSet& marks, bool wide) {
  bool pending = false;
  for (std::size_t i = WindowStart(rule); i < codes.size(); ++i) {
    const Text& code = codes[i];
    if (pending) {
      // A qualifier run ends at its first non-related code, wherever the window ends.
      if (!context.IsRelated(code)) return;
      marks.set(i);
      continue;
    }
    if (BeyondLast(rule, i)) return;
    if (InList(rule, code)) {
      marks.set(i);
      if (wide && !context.IsRelated(code)) pending = true;
    }
  }
}

// The last chain of a start code and its level-2 related codes; a break discards the chain so far.
void MarkNested(const CodeDeletionContext& context, const Rule& rule, const List& codes, MarkSet& marks, bool wide) {
  MarkSet chain(codes.size());
  int32_t phase = 1;
  for (std::size_t i = WindowStart(rule); i < codes.size() && !BeyondLast(rule, i); ++i) {
    const Text& code = codes[i];
    if (phase == 2) {
      if (context.IsRelated(code)) {
        const int32_t* level = ListValue(rule, code);
        if (wide || (level && *level == 2)) chain.set(i);
      } else {
        chain.reset();
        phase = 1;
      }
    }
    if (phase == 1) {
      const int32_t* level = ListValue(rule, code);
      if (level && *level == 1) {
        phase = 2;
        chain.set(i);
      }
    }
    if (phase > rule.threshold) break;
  }
  marks |= chain;
}

// The first related code after the trigger that the rule concerns.
void MarkRelated(const CodeDeletionContext& context, std::size_t triggerIndex, const Rule& rule, const List& codes,
                 MarkSet& marks, bool wide) {
  if (triggerIndex >= codes.size()) return;
  for (std::size_t i = triggerIndex + 1; i < codes.size(); ++i) {
    if (!context.IsRelated(codes[i])) return;
    if (wide || InList(rule, codes[i])) {
      marks.set(i);
      return;
    }
  }
}

void MarkNext(std::size_t triggerIndex, const Rule& rule, const List& codes, MarkSet& marks, bool wide) {
  if (triggerIndex >= codes.size()) return;
  const std::size_t next = triggerIndex + 1;
  if (next < codes.size() && (wide || InList(rule, codes[next]))) marks.set(next);
}

}  // namespace

void MarkCodes(const CodeDeletionContext& context, std::size_t triggerIndex, const RuleList* rules,
               const FieldSet::List& procedures, MarkSet& marks, bool wide) {
  if (!context.IsBound() || !rules) return;
  if (marks.size() < procedures.size()) marks.resize(procedures.size());
  for (const Rule& rule : *rules) {
    if (!rule.IsProcedure()) continue;
    switch (rule.kind) {
      case RuleKind::DataItemInList:
        MarkListed(context, rule, procedures, marks, wide);
        break;
      case RuleKind::NestedDataItemInList:
        MarkNested(context, rule, procedures, marks, wide);
        break;
      case RuleKind::RelDataItemInList:
        MarkRelated(context, triggerIndex, rule, procedures, marks, wide);
        break;
      case RuleKind::NextDataItemInList:
        MarkNext(triggerIndex, rule, procedures, marks, wide);
        break;
      default:
        // AllDataItemInList matches codes that may already be gone, so it consumes none; the other
        // kinds name no particular code.
        break;
    }
  }
}

void BlankMarkedCodes(const MarkSet& marks, FieldSet::List& procedures) {
  const std::size_t end = std::min(marks.size(), procedures.size());
  for (std::size_t i = marks.find_first(); i < end; i = marks.find_next(i)) procedures[i].clear();
}

void TraceBlanking(Tracer& tracer, const FieldSet* fieldSet, std::size_t triggerIndex, const MarkSet& marks,
                   const FieldSet::List& procedures) {
  tracer.BeginBlank(fieldSet, "Procedure", static_cast<int64_t>(triggerIndex));
  const std::size_t end = std::min(marks.size(), procedures.size());
  for (std::size_t i = marks.find_first(); i < end; i = marks.find_next(i)) {
    // Blanking an empty code changes nothing.
    if (!procedures[i].empty()) tracer.BlankedCode(static_cast<int64_t>(i), procedures[i]);
  }
  tracer.EndBlank();
}

void DeleteTriggerCodes(const CodeDeletionContext& context, std::size_t triggerIndex, const TriggerMatch& match,
                        FieldSet::List& procedures, Tracer* tracer) {
  if (!context.IsBound() || !match.Found()) return;
  MarkSet marks(procedures.size());
  MarkCodes(context, triggerIndex, match.group ? match.group->gate : nullptr, procedures, marks, true);
  MarkCodes(context, triggerIndex, match.outcome->rules, procedures, marks, true);
  if (triggerIndex < procedures.size()) {
    marks.set(triggerIndex);
    for (std::size_t i = triggerIndex + 1; i < procedures.size(); ++i) {
      if (procedures[i].empty()) continue;
      if (!context.IsRelated(procedures[i])) break;
      marks.set(i);
    }
  }
  if (tracer) [[unlikely]]
    TraceBlanking(*tracer, nullptr, triggerIndex, marks, procedures);
  BlankMarkedCodes(marks, procedures);
}

}  // namespace quorvel
