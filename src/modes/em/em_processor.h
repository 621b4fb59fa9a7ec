// The grouping mode "EM": Emergency Medicine (EM). Read-only once prepared, so Process may run on several
// threads at once for different records.
#ifndef QUORVEL_MODES_EM_EM_PROCESSOR_H_
#define QUORVEL_MODES_EM_EM_PROCESSOR_H_

#include "record/i_mode_processor.h"

namespace quorvel {

class EMProcessor : public IModeProcessor {
 public:
  const char* GetName() const override { return "EM"; }
  const char* GetDescription() const override { return "Emergency Medicine (EM)"; }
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

#endif  // QUORVEL_MODES_EM_EM_PROCESSOR_H_
