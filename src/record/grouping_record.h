// One request's spell, its episodes and the references the modes keep between them. Lives for one
// CS_Process call and is touched by one thread; all of it is allocated from one memory resource,
// the call's arena when the plug-in groups.
#ifndef QUORVEL_RECORD_GROUPING_RECORD_H_
#define QUORVEL_RECORD_GROUPING_RECORD_H_

#include <memory_resource>
#include <vector>

#include "record/field_set.h"

namespace quorvel {

class GroupingRecord {
 public:
  using allocator_type = std::pmr::polymorphic_allocator<>;

  explicit GroupingRecord(const allocator_type& allocator = {})
      : spell(allocator), episodes(allocator), procedureOrigins(allocator) {}
  GroupingRecord(const GroupingRecord&) = delete;
  GroupingRecord& operator=(const GroupingRecord&) = delete;

  allocator_type get_allocator() const { return episodes.get_allocator(); }

  // The field set the spell's output fields are written from: spell, or one of episodes.
  FieldSet& SpellOutput() { return *spellOutput; }
  const FieldSet& SpellOutput() const { return *spellOutput; }
  void SetSpellOutput(FieldSet& fieldSet) { spellOutput = &fieldSet; }

  FieldSet spell;
  FieldSet* spellOutput = &spell;
  // Filled completely before a mode runs; modes never add or remove episodes, so pointers into it
  // stay valid for the record's life.
  std::pmr::vector<FieldSet> episodes;
  // For each element of the spell's "Procedure", the episode it came from (nullptr: none).
  std::pmr::vector<FieldSet*> procedureOrigins;
};

}  // namespace quorvel

#endif  // QUORVEL_RECORD_GROUPING_RECORD_H_
