// One preparation's result: the reference tables, the seven mode objects bound to them and the map
// of the registered modes. Made whole by Prepare on one thread before any call can see it, then
// only read, so any number of calls may share it. The modes refer into the tables, so a state is
// neither copied nor moved.
#ifndef QUORVEL_PLUGIN_PREPARED_STATE_H_
#define QUORVEL_PLUGIN_PREPARED_STATE_H_

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "modes/apc/apc_processor.h"
#include "modes/criticalcare/acc_processor.h"
#include "modes/criticalcare/ncc_processor.h"
#include "modes/criticalcare/pcc_processor.h"
#include "modes/em/em_processor.h"
#include "modes/nac/nac_processor.h"
#include "modes/renal/renal_processor.h"
#include "refdata/reference_database.h"

namespace quorvel {

class PreparedState {
 public:
  using ModeMap = std::map<std::string, IModeProcessor*, std::less<>>;

  // What Prepare made of a folder.
  enum class Outcome {
    kNotLoaded,  // the tables did not load: no mode is registered
    kPartly,     // the tables loaded and every mode is registered, but a mode could not bind
    kPrepared,   // every mode is prepared
  };

  // Unprepared: empty tables and no mode registered.
  PreparedState() = default;
  PreparedState(const PreparedState&) = delete;
  PreparedState& operator=(const PreparedState&) = delete;

  // Loads the reference files from folder (taken exactly as given: the file names are appended to
  // it) with key, registers the modes and prepares each. Once per state. Unless every mode is
  // prepared, why says what went wrong, for the host's user: the folder (missing, not a folder,
  // without its separator), the files (missing, unreadable), the key (nothing reads under it), the
  // load error, or the modes that could not bind and the table each lacked.
  Outcome Prepare(const char* folder, const std::string& key, std::string& why);

  const ReferenceDatabase& ReferenceData() const { return referenceData; }
  const ModeMap& Modes() const { return modes; }
  // Whether every mode that other prepared is prepared here too: replacing other by this state
  // takes no grouping mode away.
  bool Covers(const PreparedState& other) const;
  // The registered mode of that name, or nullptr.
  const IModeProcessor* FindMode(std::string_view name) const {
    auto found = modes.find(name);
    return found == modes.end() ? nullptr : found->second;
  }

 private:
  ReferenceDatabase referenceData;
  ModeMap modes;
  std::set<std::string, std::less<>> preparedModes;  // the names of the modes that bound
  RenalProcessor renalProcessor;
  NCCProcessor nccProcessor;
  NACProcessor nacProcessor;
  ACCProcessor accProcessor;
  APCProcessor apcProcessor;
  EMProcessor emProcessor;
  PCCProcessor pccProcessor;
};

}  // namespace quorvel

#endif  // QUORVEL_PLUGIN_PREPARED_STATE_H_
