// The grouping mode "NAC": Non-Admitted Consultations (NAC). Read-only once prepared, so Process may run on several
// threads at once for different records.
#ifndef QUORVEL_MODES_NAC_NAC_PROCESSOR_H_
#define QUORVEL_MODES_NAC_NAC_PROCESSOR_H_

#include "record/i_mode_processor.h"

namespace quorvel {

class NACProcessor : public IModeProcessor {
 public:
  const char* GetName() const override { return "NAC"; }
  const char* GetDescription() const override { return "Non-Admitted Consultations (NAC)"; }
  bool Prepare(const ReferenceDatabase& referenceData) override;
  bool Process(GroupingRecord& record) const override;
  const FieldNames& GetOutputSpellFields() const override { return outputSpellFields; }
  const FieldNames& GetOutputEpisodeFields() const override { return outputEpisodeFields; }
  const FieldNames& GetInputSpellFields() const override { return inputSpellFields; }
  const FieldNames& GetInputEpisodeFields() const override { return inputEpisodeFields; }
  int32_t GetMaxEpisodes() const override { return 1; }
  bool GetHideSpellOutput() const override { return true; }

 private:
  FieldNames outputSpellFields;
  FieldNames outputEpisodeFields;
  FieldNames inputSpellFields;
  FieldNames inputEpisodeFields;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_NAC_NAC_PROCESSOR_H_
