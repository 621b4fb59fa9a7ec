// Field rules over one field set: blank and invalid values become "is blank" / "is invalid" errors,
// some invalid values are replaced so grouping can go on. Filled by a mode's Prepare, read-only
// afterwards, so several threads may validate different field sets with one validator at once.
#ifndef QUORVEL_VALIDATION_EPISODE_VALIDATOR_H_
#define QUORVEL_VALIDATION_EPISODE_VALIDATOR_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "record/field_set.h"
#include "refdata/reference_database.h"
#include "validation/validation_rule.h"

namespace quorvel {

class EpisodeValidator {
 public:
  // A validator without validation lists: every rule that names a list is refused.
  EpisodeValidator() = default;
  // The validation lists of referenceData are referenced, not copied; the database must outlive
  // the validator (it does until the next load, and each preparation builds a new validator).
  explicit EpisodeValidator(const ReferenceDatabase& referenceData) : referenceData_(&referenceData) {}
  virtual ~EpisodeValidator() = default;
  EpisodeValidator(const EpisodeValidator&) = default;
  EpisodeValidator& operator=(const EpisodeValidator&) = default;
  EpisodeValidator(EpisodeValidator&&) = default;
  EpisodeValidator& operator=(EpisodeValidator&&) = default;

  // The section written into this validator's errors: kSectionEpisode.
  virtual int32_t GetSection() const { return kSectionEpisode; }

  // Registers a rule after the existing ones. listName empty means no list (any non-blank value
  // passes). Returns false and registers nothing when listName names a validation list that the
  // data lacks. A field without a type in the registry could never be checked: that is a fault in the
  // mode's rules, so AddRule throws std::logic_error naming the field, whatever the data, and the
  // preparation fails with that message.
  bool AddRule(std::string_view field, std::string_view listName, bool blankAllowed, std::string_view replacement = {},
               std::string_view reportedAs = {}, std::string_view markerField = {});

  // Applies every rule in registration order (a failing rule never stops the others), appending
  // errors to fieldSet.errors and applying replacements and marker fields. Returns true when every
  // rule passed. Does not touch fieldSet.valid; the caller decides.
  bool Validate(FieldSet& fieldSet) const;

  const std::vector<ValidationRule>& Rules() const { return rules_; }

 private:
  bool ValidateSingle(const ValidationRule& rule, FieldSet& fieldSet) const;
  bool ValidateList(const ValidationRule& rule, FieldSet& fieldSet) const;
  // Tells the trace which rule raised the error just added, and what it replaced.
  void TraceRule(const ValidationRule& rule, const FieldSet& fieldSet, bool replaced, bool marked) const;

  const ReferenceDatabase* referenceData_ = nullptr;
  std::vector<ValidationRule> rules_;
};

}  // namespace quorvel

#endif  // QUORVEL_VALIDATION_EPISODE_VALIDATOR_H_
