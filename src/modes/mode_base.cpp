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
  const auto publish = [](Names names, FieldNames& to) {
    for (const FieldName& name : names) to.emplace_back(name.Name());
  };
  publish(published.inputSpell, inputSpellFields);
  publish(published.inputEpisode, inputEpisodeFields);
  publish(published.outputSpell, outputSpellFields);
  publish(published.outputEpisode, outputEpisodeFields);
  // Every name is the registry's, so every output has its id.
  for (const FieldName& name : published.outputSpell) outputSpellIds.push_back(name.Id());
  for (const FieldName& name : published.outputEpisode) outputEpisodeIds.push_back(name.Id());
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
