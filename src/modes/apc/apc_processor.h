// The grouping mode "APC": Admitted Patient Care (APC). Read-only once prepared, so Process may run on several
// threads at once for different records.
#ifndef QUORVEL_MODES_APC_APC_PROCESSOR_H_
#define QUORVEL_MODES_APC_APC_PROCESSOR_H_

#include "record/i_mode_processor.h"

namespace quorvel {

class APCProcessor : public IModeProcessor {
 public:
  const char* GetName() const override { return "APC"; }
  const char* GetDescription() const override { return "Admitted Patient Care (APC)"; }
  bool Prepare(const ReferenceDatabase& referenceData) override;
  bool Process(GroupingRecord& record) const override;
  const FieldNames& GetOutputSpellFields() const override { return outputSpellFields; }
  const FieldNames& GetOutputEpisodeFields() const override { return outputEpisodeFields; }
  const FieldNames& GetInputSpellFields() const override { return inputSpellFields; }
  const FieldNames& GetInputEpisodeFields() const override { return inputEpisodeFields; }
  int32_t GetMaxEpisodes() const override { return 87; }
  bool GetHideSpellOutput() const override { return false; }

 private:
  FieldNames outputSpellFields;
  FieldNames outputEpisodeFields;
  FieldNames inputSpellFields;
  FieldNames inputEpisodeFields;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_APC_APC_PROCESSOR_H_
