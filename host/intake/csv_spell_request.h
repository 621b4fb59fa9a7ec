// Builds the request of one CSV spell: its rows become the episodes, each field the layout sends
// for the spell's method taken from its column (a list field split at ";", or gathered from its
// wide columns; a date in another form written YYYYMMDD), empty cells sent as nothing (a CSV
// cannot tell an empty value from a missing one). Stateless; Build may run on many threads at once.
#ifndef QUORVEL_HOST_INTAKE_CSV_SPELL_REQUEST_H_
#define QUORVEL_HOST_INTAKE_CSV_SPELL_REQUEST_H_

#include <string>

#include "host/intake/csv_spell_source.h"

namespace quorvel::host {

class CsvSpellRequest {
 public:
  // Replaces request with the request for spell of batch, NUL-terminated (the NUL is not part of
  // the JSON text but ends it for the plug-in).
  void Build(const CsvBatch& batch, const CsvBatch::Spell& spell, std::string& request) const;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_CSV_SPELL_REQUEST_H_
