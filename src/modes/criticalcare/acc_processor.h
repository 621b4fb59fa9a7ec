// The grouping mode "ACC": Adult Critical Care (ACC). One episode is one critical care period; its
// HRG comes from the unit function and the organ support day counts, and its calendar length is
// checked against those counts. Read-only once prepared, so Process may run on several threads at
// once for different records.
#ifndef QUORVEL_MODES_CRITICALCARE_ACC_PROCESSOR_H_
#define QUORVEL_MODES_CRITICALCARE_ACC_PROCESSOR_H_

#include <optional>

#include "record/field_set.h"
#include "record/i_mode_processor.h"
#include "refdata/reference_database.h"
#include "rules/rule_context.h"
#include "validation/episode_validator.h"

namespace quorvel {

class ACCProcessor : public IModeProcessor {
 public:
  const char* GetName() const override { return "ACC"; }
  const char* GetDescription() const override { return "Adult Critical Care (ACC)"; }
  // False when "Approach", "Site" or rule set "ACC1" table "ACC_CCUF" is missing; the mode then
  // refuses to group until a later preparation succeeds.
  bool Prepare(const ReferenceDatabase& referenceData) override;
  // False, with a "PLUGIN" error on the spell, when the mode is not prepared; true otherwise.
  bool Process(GroupingRecord& record) const override;
  const FieldNames& GetOutputSpellFields() const override { return outputSpellFields; }
  const FieldNames& GetOutputEpisodeFields() const override { return outputEpisodeFields; }
  const FieldNames& GetInputSpellFields() const override { return inputSpellFields; }
  const FieldNames& GetInputEpisodeFields() const override { return inputEpisodeFields; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

 private:
  void Reset();
  static void BuildDays(FieldSet& episode);
  void GroupUnitFunction(FieldSet& episode) const;
  static void CountCriticalCareDays(FieldSet& episode);

  std::optional<EpisodeValidator> validator;
  RuleContext ruleContext;
  const TriggerTable* acc1 = nullptr;
  // Set last in a successful preparation, so it also tells that the mode may group.
  const ReferenceDatabase* database = nullptr;
  FieldNames outputSpellFields;
  FieldNames outputEpisodeFields;
  FieldNames inputSpellFields;
  FieldNames inputEpisodeFields;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_CRITICALCARE_ACC_PROCESSOR_H_
