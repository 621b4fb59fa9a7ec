#include "modes/mode_base.h"

#include "record/grouping_record.h"
#include "record/tracer.h"

namespace quorvel {

bool ModeBase::Prepare(const ReferenceDatabase& referenceData) {
  prepared = false;
  for (FieldNames* list : {&outputSpellFields, &outputEpisodeFields, &inputSpellFields, &inputEpisodeFields}) {
    list->clear();
  }
  outputSpellIds.clear();
  outputEpisodeIds.clear();
  ResetBindings();
  if (!Bind(referenceData)) return false;
  const PublishedFields& published = definition.published;
  inputSpellFields.assign(published.inputSpell.begin(), published.inputSpell.end());
  inputEpisodeFields.assign(published.inputEpisode.begin(), published.inputEpisode.end());
  outputSpellFields.assign(published.outputSpell.begin(), published.outputSpell.end());
  outputEpisodeFields.assign(published.outputEpisode.begin(), published.outputEpisode.end());
  for (const auto& [names, ids] :
       {std::pair{&outputSpellFields, &outputSpellIds}, {&outputEpisodeFields, &outputEpisodeIds}}) {
    for (const std::string& name : *names) {
      if (const std::optional<FieldId> id = FieldRegistry::Find(name)) ids->push_back(*id);
    }
  }
  prepared = true;
  return true;
}

bool ModeBase::RefuseUnprepared(GroupingRecord& record) const {
  TraceStep step(record.spell, "Mode");
  record.spell.SetValid(false);
  if (definition.notPrepared) record.spell.AddError("PLUGIN", definition.notPrepared, kMsgFreeText, kSectionEpisode);
  return false;
}

}  // namespace quorvel
