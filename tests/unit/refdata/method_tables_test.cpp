// The names the integrity check knows the grouping methods by are the names the modes look up when
// they are prepared: every trigger table and validation list, found or not, and no other.
#include "refdata/method_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/default_key.h"
#include "modes/apc/apc_processor.h"
#include "modes/criticalcare/acc_processor.h"
#include "modes/criticalcare/ncc_processor.h"
#include "modes/criticalcare/pcc_processor.h"
#include "modes/em/em_processor.h"
#include "modes/nac/nac_processor.h"
#include "modes/renal/renal_processor.h"

namespace quorvel {
namespace {

TEST(MethodTablesTest, AreWhatTheModesLookUpWhenTheyArePrepared) {
  ReferenceDatabase database;
  ASSERT_TRUE(database.Load(QUORVEL_BUILD_DIR "/refdata/demo/", kDefaultReferenceKey));
  std::vector<std::string> lookUps;
  database.RecordLookUps(&lookUps);
  APCProcessor apc;
  NACProcessor nac;
  EMProcessor em;
  ACCProcessor acc;
  PCCProcessor pcc;
  NCCProcessor ncc;
  RenalProcessor renal;
  for (IModeProcessor* mode : std::initializer_list<IModeProcessor*>{&apc, &nac, &em, &acc, &pcc, &ncc, &renal}) {
    EXPECT_TRUE(mode->Prepare(database)) << mode->GetName() << ": every look-up is made on the demo data";
  }
  database.RecordLookUps(nullptr);
  std::set<std::string> seen;
  for (const std::string& lookUp : lookUps) {
    if (lookUp.starts_with("trigger table ") || lookUp.starts_with("validation list ")) seen.insert(lookUp);
  }
  std::set<std::string> known;
  for (const MethodTables::Table& table : MethodTables::kTriggerTables) {
    known.insert("trigger table " + std::string(table.ruleSet) + " " + std::string(table.kind));
  }
  for (std::string_view list : MethodTables::kValidationLists) known.insert("validation list " + std::string(list));
  EXPECT_EQ(seen, known);
}

}  // namespace
}  // namespace quorvel
