// Steps shared by the paediatric and neonatal modes, whose episodes are single days of care: the
// date checks of a day and the choice of its dominant "CCAC" code. Stateless; safe to share
// between threads, each with its own field set.
#ifndef QUORVEL_MODES_CRITICALCARE_DAY_OF_CARE_H_
#define QUORVEL_MODES_CRITICALCARE_DAY_OF_CARE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "record/field_set.h"
#include "refdata/reference_database.h"

namespace quorvel {

class DayOfCare {
 public:
  // Checks the date field name of day: absent or empty adds "is blank", a text that is not a
  // valid date adds "is invalid" with the text; neither creates the field. True when it is valid.
  static bool CheckDate(FieldSet& day, FieldName name);

  // The position of the dominant code of codes: the first code with the highest rank in
  // hierarchy, among the codes ranked above floor. nullopt when no code is ranked above floor.
  static std::optional<size_t> FindDominantCode(const FieldSet::List& codes, const CodeList& hierarchy, int32_t floor);
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_CRITICALCARE_DAY_OF_CARE_H_
