// The columns of CSV output: the spell and episode identifiers, the grouping method, the success
// flags, the spell's output fields (as "Spell.<name>"), the episode's output fields and one
// "Errors" column. The output fields are those of the method named by --group, or of every method
// in the schema when each row names its own. Read-only once built; safe to share.
#ifndef QUORVEL_HOST_FORMATS_CSV_OUTPUT_COLUMNS_H_
#define QUORVEL_HOST_FORMATS_CSV_OUTPUT_COLUMNS_H_

#include <string>
#include <vector>

#include "host/plugin/schema_info.h"

namespace quorvel::host {

class CsvOutputColumns {
 public:
  // group empty: the output fields of every mode in the schema, each name once, in schema order.
  CsvOutputColumns(const SchemaInfo& schema, const std::string& group);

  const std::vector<OutputField>& SpellFields() const { return spellFields_; }
  const std::vector<OutputField>& EpisodeFields() const { return episodeFields_; }

  // The header row, with its line break.
  std::string Header() const;

 private:
  std::vector<OutputField> spellFields_;
  std::vector<OutputField> episodeFields_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_FORMATS_CSV_OUTPUT_COLUMNS_H_
