// Builds the request of one CSV spell: its rows become the episodes, each sent cell a field named
// by its column, fields the method's schema types as lists split at ";", empty cells sent as
// nothing (a CSV cannot tell an empty value from a missing one). The layout says which columns are
// sent and under which names. Read-only once built; Build may run on many threads at once.
#ifndef QUORVEL_HOST_INTAKE_CSV_SPELL_REQUEST_H_
#define QUORVEL_HOST_INTAKE_CSV_SPELL_REQUEST_H_

#include <string>

#include "host/intake/csv_spell_source.h"
#include "host/plugin/schema_info.h"

namespace quorvel::host {

class CsvSpellRequest {
 public:
  // schema types the list fields of each method; it outlives the builder.
  explicit CsvSpellRequest(const SchemaInfo& schema) : schema_(schema) {}

  // Replaces request with the request for spell of batch, NUL-terminated (the NUL is not part of
  // the JSON text but ends it for the plug-in).
  void Build(const CsvBatch& batch, const CsvBatch::Spell& spell, std::string& request) const;

 private:
  const SchemaInfo& schema_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_INTAKE_CSV_SPELL_REQUEST_H_
