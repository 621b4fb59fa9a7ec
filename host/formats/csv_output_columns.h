// The columns of CSV output: the input columns it keeps, then the spell and episode identifiers,
// the grouping method, the success flags, the spell's output fields (as "Spell.<name>"), the
// episode's output fields and one "Errors" column. The output fields are those of every method in the schema, each
// once, whether the rows name their method or --group names it for all: the same columns for every run on one plug-in,
// so outputs can be put together. Read-only once built; safe to share.
#ifndef QUORVEL_HOST_FORMATS_CSV_OUTPUT_COLUMNS_H_
#define QUORVEL_HOST_FORMATS_CSV_OUTPUT_COLUMNS_H_

#include <string>
#include <vector>

#include "host/plugin/schema_info.h"

namespace quorvel::host {

class CsvOutputColumns {
 public:
  // The output fields of every mode in the schema, each name once, in schema order.
  explicit CsvOutputColumns(const SchemaInfo& schema);

  // The input columns the output keeps, first, by name. One named like a column of the output's own
  // is written "Input.<name>", so that every column has a name of its own and the output's columns
  // keep theirs whatever the input.
  void Keep(std::vector<std::string> names);
  size_t KeptCount() const { return kept_.size(); }

  const std::vector<OutputField>& SpellFields() const { return spellFields_; }
  const std::vector<OutputField>& EpisodeFields() const { return episodeFields_; }

  // The header row, with its line break.
  std::string Header() const;

 private:
  std::vector<std::string> kept_;
  std::vector<OutputField> spellFields_;
  std::vector<OutputField> episodeFields_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_FORMATS_CSV_OUTPUT_COLUMNS_H_
