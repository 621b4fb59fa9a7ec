// The grouping mode "NCC": Neonatal Critical Care (NCC). A stay is up to 99 episodes, one per day
// of care; each valid day gains the codes derived from gestation, age, weight and discharge and is
// grouped from its dominant "CCAC" code. Days are independent of one another. Read-only once
// prepared, so Process may run on several threads at once for different records.
#ifndef QUORVEL_MODES_CRITICALCARE_NCC_PROCESSOR_H_
#define QUORVEL_MODES_CRITICALCARE_NCC_PROCESSOR_H_

#include <optional>

#include "record/field_set.h"
#include "record/i_mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace quorvel {

class NCCProcessor : public IModeProcessor {
 public:
  const char* GetName() const override { return "NCC"; }
  const char* GetDescription() const override { return "Neonatal Critical Care (NCC)"; }
  // False when "Approach", "Site", the list "NCCHier" or rule set "NCC1" table "CCAC" is missing;
  // the mode then refuses to group until a later preparation succeeds.
  bool Prepare(const ReferenceDatabase& referenceData) override;
  // False, with a "PLUGIN" error on the spell, when the mode is not prepared; true otherwise.
  // The spell succeeds unless it carries errors of its own, whatever its days gave.
  bool Process(GroupingRecord& record) const override;
  const FieldNames& GetOutputSpellFields() const override { return outputSpellFields; }
  const FieldNames& GetOutputEpisodeFields() const override { return outputEpisodeFields; }
  const FieldNames& GetInputSpellFields() const override { return inputSpellFields; }
  const FieldNames& GetInputEpisodeFields() const override { return inputEpisodeFields; }
  int32_t GetMaxEpisodes() const override { return 99; }
  bool GetHideSpellOutput() const override { return true; }

 private:
  void Reset();
  static void StoreWeightBand(FieldSet& day);
  bool CheckDay(FieldSet& day) const;
  static void AppendDerivedCodes(FieldSet& day);
  void GroupDay(FieldSet& day) const;

  std::optional<EpisodeValidator> validator;
  RuleContext ruleContext;
  const CodeList* nccHier = nullptr;
  const TriggerTable* ncc1 = nullptr;
  bool ready = false;
  // Set last in a successful preparation, so it also tells that the mode may group.
  const ReferenceDatabase* database = nullptr;
  FieldNames outputSpellFields;
  FieldNames outputEpisodeFields;
  FieldNames inputSpellFields;
  FieldNames inputEpisodeFields;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_CRITICALCARE_NCC_PROCESSOR_H_
