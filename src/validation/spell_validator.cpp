#include "validation/spell_validator.h"

namespace quorvel {

bool SpellValidator::Validate(GroupingRecord& record) const { return EpisodeValidator::Validate(record.spell); }

}  // namespace quorvel
