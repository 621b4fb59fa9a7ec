// The trigger tables of the reference data ("rule set R table T"): a trigger value (a code, a
// specialty, an HRG or a fixed key) maps to a trigger entry, its groups of outcomes in file order
// with the walk that evaluation reads (TriggerEntry, TriggerWalk). The procedure combination table
// has the same shape: a procedure maps to its outcomes. Groups and outcomes lie in flat arrays, the
// groups of an entry and the outcomes of a group side by side; a table finds an entry through the
// per-code records of the code dictionary. Owned by the ReferenceDatabase and read-only once it is
// loaded; any number of threads may read them.
#ifndef QUORVEL_REFDATA_TRIGGER_TABLE_H_
#define QUORVEL_REFDATA_TRIGGER_TABLE_H_

#include <concepts>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "refdata/code_dictionary.h"
#include "refdata/code_index.h"
#include "refdata/rule_list.h"
#include "refdata/text.h"
#include "refdata/trigger_entry.h"
#include "refdata/trigger_walk.h"

namespace quorvel {

// A table of entries E (TriggerEntry or CombinationEntry) keyed by code, the entries found in
// Entries by the number a code's record holds.
template <typename E, typename Entries = std::vector<E>>
class CodeKeyedTable {
 public:
  CodeKeyedTable(const CodeDictionary& codes, const CodeIndex& index, uint32_t key, const Entries& entries)
      : codes_(&codes), index_(&index), key_(key), entries_(&entries) {}

  // The entry of code, or nullptr when the table has none.
  const E* Find(CodeId code) const { return EntryAt(index_->Find(code, key_)); }
  // The same for the code in a slot of the dictionary (kNoSlot: none).
  const E* FindAt(CodeSlot slot) const { return EntryAt(codes_->Value(slot, key_)); }
  // The same for a field's text, its slot found once and remembered by the text (a template, so
  // that only a Text takes it and a literal is a std::string_view).
  template <std::same_as<Text> T>
  const E* Find(const T& code) const {
    return FindAt(code.Slot(*codes_));
  }
  const E* Find(std::string_view code) const { return FindAt(codes_->FindSlot(code)); }

  uint32_t Key() const { return key_; }

  // Every trigger value with its entry, in code id order; for tools and tests.
  template <typename F>
  void ForEach(F&& f) const {
    index_->ForEach(key_,
                    [&](CodeId code, int32_t at) { f(codes_->Text(code), (*entries_)[static_cast<size_t>(at)]); });
  }

 private:
  const E* EntryAt(const int32_t* at) const { return at ? &(*entries_)[static_cast<size_t>(*at)] : nullptr; }

  const CodeDictionary* codes_;
  const CodeIndex* index_;
  uint32_t key_;
  const Entries* entries_;
};

// A trigger table with the names it is known by: its rule set and trigger kind.
class TriggerTable : public CodeKeyedTable<TriggerEntry, TriggerWalk> {
 public:
  TriggerTable(const CodeDictionary& codes, const CodeIndex& index, uint32_t key, const TriggerWalk& entries,
               std::string_view ruleSet, std::string_view kind)
      : CodeKeyedTable(codes, index, key, entries), ruleSet_(ruleSet), kind_(kind) {}

  std::string_view RuleSet() const { return ruleSet_; }
  std::string_view Kind() const { return kind_; }

 private:
  std::string_view ruleSet_;
  std::string_view kind_;
};

using CombinationTable = CodeKeyedTable<CombinationEntry>;

}  // namespace quorvel

#endif  // QUORVEL_REFDATA_TRIGGER_TABLE_H_
