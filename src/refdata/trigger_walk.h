// The trigger entries of the reference data, each followed by its walk (see TriggerEntry), one
// after another in one block of memory, so that an entry and what a look-up reads of it lie in a
// line or two. Built at once when the tables are laid out, read-only afterwards; any number of
// threads may read it.
#ifndef QUORVEL_REFDATA_TRIGGER_WALK_H_
#define QUORVEL_REFDATA_TRIGGER_WALK_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "refdata/trigger_entry.h"

namespace quorvel {

class TriggerWalk {
 public:
  // Entries are found by their offset in units of this many bytes, which a code's record keeps.
  static constexpr size_t kUnit = alignof(TriggerEntry);

  // Lays out every entry: entry e has the groups from entryGroups[e] up to entryGroups[e + 1] of
  // groups, whose outcomes must lie one group after another, and whose rule lists' steps must lie
  // in steps. Gives each entry's offset in offsets. The groups, outcomes and steps must stay where
  // they are while the walk is used.
  void Build(std::span<const TriggerGroup> groups, std::span<const uint32_t> entryGroups,
             std::span<const RuleStep> steps, std::vector<uint32_t>& offsets);
  // The entry at offset (one that Build gave).
  const TriggerEntry& operator[](size_t offset) const {
    return *std::launder(reinterpret_cast<const TriggerEntry*>(data_.get() + offset * kUnit));
  }
  size_t Entries() const { return entries_; }
  void Clear();
  size_t HeldBytes() const { return bytes_; }

 private:
  std::unique_ptr<std::byte[]> data_;
  size_t bytes_ = 0;
  size_t entries_ = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_TRIGGER_WALK_H_
