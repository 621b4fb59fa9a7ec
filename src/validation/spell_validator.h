// The cross-episode checks of an admitted patient care spell (episode count, constant fields,
// ages, episode identifiers), then the inherited field rules over the spell's own field set.
// Filled by the mode's Prepare, read-only afterwards; several threads may validate different
// records with one validator at once.
#ifndef QUORVEL_VALIDATION_SPELL_VALIDATOR_H_
#define QUORVEL_VALIDATION_SPELL_VALIDATOR_H_

#include <cstddef>
#include <string>
#include <vector>

#include "record/grouping_record.h"
#include "validation/episode_validator.h"

namespace quorvel {

class SpellValidator : public EpisodeValidator {
 public:
  // The most episodes a spell may have.
  static constexpr std::size_t kMaxEpisodes = 87;

  SpellValidator() = default;
  explicit SpellValidator(const ReferenceDatabase& referenceData) : EpisodeValidator(referenceData) {}

  // Errors of the spell's field rules carry kSectionSpell.
  int32_t GetSection() const override { return kSectionSpell; }

  // Checks the record's episodes pair by pair and then applies the field rules to record.spell;
  // every error goes to record.spell.errors. Returns true when the spell passes. An episode
  // lacking "Age" ends the checks at once with false (the spell's field rules are then not
  // applied). Does not touch record.spell.valid.
  bool Validate(GroupingRecord& record) const;

  // Single fields that must hold the same value in every episode; the owner appends to it.
  std::vector<std::string> constantFields;
};

}  // namespace quorvel

#endif  // QUORVEL_VALIDATION_SPELL_VALIDATOR_H_
