// What every grouping mode shares: its fixed facts (name, limits, the field names it publishes),
// the four field lists, whether its last preparation succeeded, and the order of a preparation
// (reset, bind, publish). Each mode keeps the tables it binds in one bindings struct of its own,
// reset by value. Read-only once prepared, so the
// accessors and Process may run on several threads at once; Prepare must run alone.
#ifndef QUORVEL_MODES_MODE_BASE_H_
#define QUORVEL_MODES_MODE_BASE_H_

#include <span>

#include "record/i_mode_processor.h"

namespace quorvel {

class ModeBase : public IModeProcessor {
 public:
  // Named as FieldNames, so a misspelt field does not compile.
  using Names = std::span<const FieldName>;
  // The fields a prepared mode publishes, each list in its order.
  struct PublishedFields {
    Names inputSpell = {};
    Names inputEpisode = {};
    Names outputSpell = {};
    Names outputEpisode = {};
  };

  // A mode's fixed facts, as the boundary and the schema read them.
  struct Definition {
    const char* name;
    const char* description;
    int32_t maxEpisodes;
    bool hideSpellOutput;
    PublishedFields published;
    // The text of the error RefuseUnprepared adds; nullptr for a mode that groups even when not
    // prepared.
    const char* notPrepared;
  };

  const char* GetName() const final { return definition.name; }
  const char* GetDescription() const final { return definition.description; }
  int32_t GetMaxEpisodes() const final { return definition.maxEpisodes; }
  bool GetHideSpellOutput() const final { return definition.hideSpellOutput; }

  // Starts afresh (bindings reset, field lists emptied, not prepared), then binds. True, with the
  // field lists published, when every binding succeeded. False otherwise: the field lists stay
  // empty and the bindings made before the failing one stay in place.
  bool Prepare(const ReferenceDatabase& referenceData) final;
  const FieldNames& GetOutputSpellFields() const final { return outputSpellFields; }
  const FieldNames& GetOutputEpisodeFields() const final { return outputEpisodeFields; }
  const FieldNames& GetInputSpellFields() const final { return inputSpellFields; }
  const FieldNames& GetInputEpisodeFields() const final { return inputEpisodeFields; }
  std::span<const FieldId> GetOutputSpellFieldIds() const final { return outputSpellIds; }
  std::span<const FieldId> GetOutputEpisodeFieldIds() const final { return outputEpisodeIds; }

 protected:
  // definition is referenced, not copied: the modes pass static tables.
  explicit ModeBase(const Definition& definition) : definition(definition) {}

  // Puts the mode's bindings back to their unbound value.
  virtual void ResetBindings() = 0;
  // Binds the mode's tables in its fixed order; false at the first one the data lacks.
  virtual bool Bind(const ReferenceDatabase& referenceData) = 0;

  // True after a preparation that succeeded.
  bool IsPrepared() const { return prepared; }
  // Process's answer for a mode that is not prepared: clears the spell's validity, adds the mode's
  // free-text "PLUGIN" error to it and returns false.
  bool RefuseUnprepared(GroupingRecord& record) const;

 private:
  const Definition& definition;
  bool prepared = false;
  FieldNames outputSpellFields;
  FieldNames outputEpisodeFields;
  FieldNames inputSpellFields;
  FieldNames inputEpisodeFields;
  std::vector<FieldId> outputSpellIds;
  std::vector<FieldId> outputEpisodeIds;
};

}  // namespace quorvel

#endif  // QUORVEL_MODES_MODE_BASE_H_
