#include "plugin/why_not_answers.h"

#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>

namespace quorvel {
namespace {

bool Offers(const TriggerEntry& entry, std::string_view hrg) {
  for (const TriggerGroup& group : entry) {
    for (const Outcome& outcome : group.outcomes) {
      if (outcome.hrg == hrg) return true;
    }
  }
  return false;
}

// The rule that ended a rule list's evaluation: the last one evaluated, when it failed.
const TraceEvent::RuleResult* FailedRule(const std::vector<TraceEvent::RuleResult>& rules) {
  return !rules.empty() && !rules.back().holds ? &rules.back() : nullptr;
}

}  // namespace

std::vector<WhyNotAnswers::Entry> WhyNotAnswers::For(const Tracer& tracer, std::string_view hrg) {
  std::vector<Entry> entries;
  const std::vector<Tracer::Part>& parts = tracer.Parts();
  for (size_t p = 0; p < parts.size(); ++p) {
    const Tracer::Part& part = parts[p];
    boost::unordered_map<const TriggerEntry*, const TraceEvent*> lastLookUp;
    for (const TraceEvent& event : part.events) {
      if (const auto* lookUp = std::get_if<TraceEvent::LookUp>(&event.payload); lookUp && lookUp->entry) {
        lastLookUp[lookUp->entry] = &event;
      }
    }
    boost::unordered_set<const TriggerEntry*> seen;
    auto add = [&](const char* step, TableName table, const std::string& key, const TriggerEntry* entry) {
      if (!entry || !seen.insert(entry).second || !Offers(*entry, hrg)) return;
      Entry found{p, step, table, key, entry, false, {}};
      auto last = lastLookUp.find(entry);
      const TraceEvent::LookUp* lookUp = nullptr;
      if (last != lastLookUp.end()) {
        lookUp = &std::get<TraceEvent::LookUp>(last->second->payload);
        found.lookedUp = true;
      }
      Resolve(lookUp, hrg, found);
      entries.push_back(std::move(found));
    };
    for (const Tracer::Considered& considered : part.considered) {
      add(considered.step, considered.table, considered.key, considered.entry);
    }
    for (const TraceEvent& event : part.events) {
      if (const auto* lookUp = std::get_if<TraceEvent::LookUp>(&event.payload)) {
        add(event.step, lookUp->table, lookUp->key, lookUp->entry);
      }
    }
  }
  return entries;
}

void WhyNotAnswers::Resolve(const TraceEvent::LookUp* lookUp, std::string_view hrg, Entry& entry) {
  const TriggerEntry& groups = *entry.entry;
  const ptrdiff_t heldIndex = lookUp && lookUp->heldGroup ? lookUp->heldGroup - groups.data() : -1;
  for (const TriggerGroup& group : groups) {
    const ptrdiff_t index = &group - groups.data();
    for (const Outcome& outcome : group.outcomes) {
      if (outcome.hrg != hrg) continue;
      OutcomeAnswer answer{&group, &outcome, Answer::kNotReached, nullptr, false, nullptr};
      if (lookUp) {
        const TraceEvent::GroupResult* tried = nullptr;
        for (const TraceEvent::GroupResult& result : lookUp->groups) {
          if (result.group == &group) tried = &result;
        }
        if (heldIndex >= 0 && index > heldIndex) {
          answer.answer = Answer::kEarlierGroupHeld;
          answer.held = lookUp->held;
        } else if (!tried) {
          answer.answer = Answer::kUnknown;
        } else if (!tried->gateHolds) {
          answer.answer = Answer::kRuleFailed;
          answer.inGate = true;
          answer.rule = FailedRule(tried->gateRules);
        } else {
          const TraceEvent::OutcomeResult* result = nullptr;
          for (const TraceEvent::OutcomeResult& candidate : tried->outcomes) {
            if (candidate.outcome == &outcome) result = &candidate;
          }
          if (result && result->holds) {
            answer.answer = Answer::kHeld;
          } else if (result) {
            answer.answer = Answer::kRuleFailed;
            answer.rule = FailedRule(result->rules);
          } else if (tried->holds) {
            answer.answer = Answer::kEarlierOutcomeHeld;
            answer.held = lookUp->held;
          } else {
            answer.answer = Answer::kUnknown;
          }
        }
      }
      entry.outcomes.push_back(answer);
    }
  }
}

}  // namespace quorvel
