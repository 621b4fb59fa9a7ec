#include "refdata/trigger_walk.h"

#include <stdexcept>

namespace quorvel {
namespace {

using Rules = TriggerEntry::Rules;
using GroupStep = TriggerEntry::GroupStep;

size_t EntryBytes(std::span<const TriggerGroup> groups) {
  size_t bytes = sizeof(TriggerEntry);
  for (const TriggerGroup& group : groups) bytes += sizeof(GroupStep) + group.outcomes.size() * sizeof(Rules);
  return (bytes + TriggerWalk::kUnit - 1) / TriggerWalk::kUnit * TriggerWalk::kUnit;
}

Rules RulesOf(const RuleList* list, std::span<const RuleStep> steps) {
  if (!list) return Rules{0, Rules::kMissing};
  if (!list->LaidOut()) throw std::logic_error("a trigger entry's rule list is not laid out");
  const std::span<const RuleStep> own = list->Steps();
  if (own.size() >= Rules::kMissing) throw std::length_error("too many rules in one rule list");
  return Rules{own.empty() ? 0u : static_cast<uint32_t>(own.data() - steps.data()), static_cast<uint32_t>(own.size())};
}

}  // namespace

void TriggerWalk::Build(std::span<const TriggerGroup> groups, std::span<const uint32_t> entryGroups,
                        std::span<const RuleStep> steps, std::vector<uint32_t>& offsets) {
  const size_t entries = entryGroups.empty() ? 0 : entryGroups.size() - 1;
  auto groupsOf = [&](size_t e) { return groups.subspan(entryGroups[e], entryGroups[e + 1] - entryGroups[e]); };
  offsets.assign(entries, 0);
  size_t bytes = 0;
  for (size_t e = 0; e < entries; ++e) {
    // A code's record keeps the offset as a non-negative 32-bit value.
    if (bytes / kUnit > uint32_t{INT32_MAX}) throw std::length_error("too many trigger rows");
    offsets[e] = static_cast<uint32_t>(bytes / kUnit);
    bytes += EntryBytes(groupsOf(e));
  }
  auto data = std::make_unique<std::byte[]>(bytes);
  for (size_t e = 0; e < entries; ++e) {
    const std::span<const TriggerGroup> own = groupsOf(e);
    std::byte* at = data.get() + size_t{offsets[e]} * kUnit;
    new (at) TriggerEntry(own.data(), static_cast<uint32_t>(own.size()),
                          own.empty() ? nullptr : own.front().outcomes.data(), steps.data());
    at += sizeof(TriggerEntry);
    for (size_t g = 0; g < own.size(); ++g) {
      const TriggerGroup& group = own[g];
      // The walk finds an outcome by counting from the entry's first.
      if (g > 0 && group.outcomes.data() != own[g - 1].outcomes.data() + own[g - 1].outcomes.size()) {
        throw std::logic_error("the outcomes of a trigger entry's groups are not laid out in order");
      }
      new (at) GroupStep{RulesOf(group.gate, steps), static_cast<uint32_t>(group.outcomes.size())};
      at += sizeof(GroupStep);
      for (const Outcome& outcome : group.outcomes) {
        new (at) Rules(RulesOf(outcome.rules, steps));
        at += sizeof(Rules);
      }
    }
  }
  data_ = std::move(data);
  bytes_ = bytes;
  entries_ = entries;
}

void TriggerWalk::Clear() {
  data_.reset();
  bytes_ = 0;
  entries_ = 0;
}

}  // namespace quorvel
