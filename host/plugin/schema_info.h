// What the command needs from the plug-in's schema document: the registered modes, how many
// episodes a spell of each may hold, each mode's input fields (and which are lists), and its
// output fields in order. Read-only once parsed;
// safe to share between threads.
#ifndef QUORVEL_HOST_PLUGIN_SCHEMA_INFO_H_
#define QUORVEL_HOST_PLUGIN_SCHEMA_INFO_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/string_hash.h"

namespace quorvel::host {

struct OutputField {
  std::string name;
  bool list = false;
};

struct ModeFields {
  std::string name;
  int64_t maxEpisodes = 0;                  // "MaxEpisodes"; 0 when the schema gives none
  StringSet inputFields;                    // input spell and episode fields
  StringSet inputLists;                     // input episode fields of type "stringarray"
  StringSet inputDates;                     // input fields whose hints say they are dates
  std::vector<OutputField> spellOutputs;    // without the fixed "Id" and "Errors"
  std::vector<OutputField> episodeOutputs;  // likewise
};

class SchemaInfo {
 public:
  // False with error set when the document is not a schema.
  bool Parse(std::string_view document, std::string& error);

  // nullptr for a mode the schema does not have.
  const ModeFields* Find(std::string_view mode) const;
  const std::vector<ModeFields>& Modes() const { return modes_; }

 private:
  std::vector<ModeFields> modes_;
};

}  // namespace quorvel::host

#endif  // QUORVEL_HOST_PLUGIN_SCHEMA_INFO_H_
