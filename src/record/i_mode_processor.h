// The interface of the seven grouping modes. A prepared mode is read-only, so Process may run on
// several threads at once for different records; Prepare must not overlap anything.
#ifndef QUORVEL_RECORD_I_MODE_PROCESSOR_H_
#define QUORVEL_RECORD_I_MODE_PROCESSOR_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fields/field_registry.h"

namespace quorvel {

class GroupingRecord;
class ReferenceDatabase;

class IModeProcessor {
 public:
  using FieldNames = std::vector<std::string>;

  virtual ~IModeProcessor() = default;

  virtual const char* GetName() const = 0;
  virtual const char* GetDescription() const = 0;
  // Binds the mode to the loaded tables; false when a table it needs is missing.
  virtual bool Prepare(const ReferenceDatabase& referenceData) = 0;
  // Groups one record in place; false only when the mode cannot group at all.
  virtual bool Process(GroupingRecord& record) const = 0;
  virtual const FieldNames& GetOutputSpellFields() const = 0;
  virtual const FieldNames& GetOutputEpisodeFields() const = 0;
  virtual const FieldNames& GetInputSpellFields() const = 0;
  virtual const FieldNames& GetInputEpisodeFields() const = 0;
  virtual int32_t GetMaxEpisodes() const = 0;
  virtual bool GetHideSpellOutput() const = 0;
  // The output field lists as field ids, in the same order (the reply writes by id); a name the
  // registry lacks has no type and is never written, so it is left out.
  virtual std::span<const FieldId> GetOutputSpellFieldIds() const = 0;
  virtual std::span<const FieldId> GetOutputEpisodeFieldIds() const = 0;
};

}  // namespace quorvel

#endif  // QUORVEL_RECORD_I_MODE_PROCESSOR_H_
